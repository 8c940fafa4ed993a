// CodeListView: the list of code rows. It tells its row delegate which part of the viewport a
// paint is for, so that a tick, which repaints only the seconds (and once a period the codes),
// costs the rows nothing they do not redraw.
#pragma once

#include <QListView>

namespace tallykeep {

class CodeRowDelegate;

class CodeListView : public QListView {
    Q_OBJECT

public:
    explicit CodeListView(QWidget* parent = nullptr);

    // The delegate must be the list's item delegate.
    void setRowDelegate(CodeRowDelegate* delegate);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CodeRowDelegate* m_rowDelegate = nullptr;
};

} // namespace tallykeep
