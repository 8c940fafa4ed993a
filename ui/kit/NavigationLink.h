// NavigationLink: a row that pushes a screen onto the stack it sits in, built anew from its
// destination on every click. A link whose screen does not exist yet opens nothing.
#pragma once

#include <QPushButton>

#include "kit/NavigationStack.h"

namespace tallykeep {

class NavigationLink : public QPushButton {
    Q_OBJECT

public:
    NavigationLink(const QIcon& icon, const QString& text, NavigationStack::Destination destination,
        QWidget* parent = nullptr);

    bool hasDestination() const { return static_cast<bool>(m_destination); }

private:
    NavigationStack::Destination m_destination;
};

} // namespace tallykeep
