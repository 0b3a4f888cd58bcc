// frmAbout: the control's About box.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

namespace kolvar {

class AboutDialog : public QDialog {
  Q_OBJECT

 public:
  // The dialog as designed: lblVersion reads "ver" until Load.
  explicit AboutDialog(QWidget* parent = nullptr);
  // The dialog's load: the version text, "(Major.Minor.Revision)".
  void Load(const QString& version_text);

 private:
  QLabel* version_ = nullptr;
};

// AboutBox on a windowed host: a fresh dialog, loaded and shown modally with
// no owner; it is released when the modal display ends.
void ShowAboutDialog(const QString& version_text);

}  // namespace kolvar
