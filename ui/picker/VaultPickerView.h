// VaultPickerView: the "Vaults" sheet. It lists the user's vaults with a checkmark on the
// selected one, switches vaults with one click, and creates an empty vault or a copy of the
// current one under a typed name. It holds view state only: every action is the library's, a
// successful one closes the sheet and a failed one is shown in an alert over it.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMessageBox;
class QPushButton;

namespace tallykeep {

class VaultLibrary;

class VaultPickerView : public QDialog {
    Q_OBJECT

public:
    static constexpr int minimumWidth = 400;
    static constexpr int minimumHeight = 320;

    // The library must outlive the sheet.
    explicit VaultPickerView(VaultLibrary& library, QWidget* parent = nullptr);

    // The message of the last failed action while its alert is shown.
    const std::optional<QString>& error() const noexcept { return m_error; }

private:
    void buildRows();
    void updateActions();
    bool hasName() const;

    void selectRow(QListWidgetItem* item);
    void create();
    void copy();
    // Runs one of the library's actions: success closes the sheet, failure opens the alert.
    void run(const std::function<void()>& action);
    void showError(const QString& message);

    VaultLibrary& m_library;
    std::optional<QString> m_error;
    // Set once an action succeeded; clicks that arrive while the sheet closes are dropped.
    bool m_finished = false;

    QListWidget* m_rows = nullptr;
    QLineEdit* m_name = nullptr;
    // Why the last input into the name field was refused, until the next edit.
    QLabel* m_nameRefused = nullptr;
    QPushButton* m_create = nullptr;
    QPushButton* m_copy = nullptr;
    QLabel* m_copyFooter = nullptr;
    QPointer<QMessageBox> m_alert;
};

} // namespace tallykeep
