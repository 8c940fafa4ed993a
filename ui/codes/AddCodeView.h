// AddCodeView: the window-modal sheet through which accounts enter a vault: typed as a service,
// an account name and a setup key (or pasted otpauth links), or confirmed from an import the
// codes window has read. "Save" hands the accounts to the save action; a failure stays in the
// sheet as a red message and everything typed is kept.
#pragma once

#include <QDialog>
#include <functional>
#include <vector>

#include "codes/AddDraft.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tallykeep {

class AddCodeView : public QDialog {
    Q_OBJECT

public:
    // May throw; its error's message is shown in the sheet.
    using SaveAction = std::function<void(const std::vector<OTPAuthURI>& tokens)>;

    AddCodeView(AddDraft draft, SaveAction save, QWidget* parent = nullptr);

    const AddDraft& draft() const noexcept { return m_draft; }
    // Something typed into the fields, which closing the sheet would lose.
    bool hasTypedInput() const;

private slots:
    void saveCode();
    void updateSaveButton();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showError(const QString& message);
    // Keeps every line of the error on screen at the sheet's width.
    void fitError();
    void buildManualSection(QVBoxLayout* layout);
    void buildImportSection(QVBoxLayout* layout);
    // The accounts "Save" would hand on; throws OTPAuthURIError for input that gives none.
    std::vector<OTPAuthURI> input() const;

    const AddDraft m_draft;
    SaveAction m_save;
    QLineEdit* m_issuer = nullptr;
    QLineEdit* m_account = nullptr;
    QLineEdit* m_key = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_saveButton = nullptr;
};

} // namespace tallykeep
