// frmAbout: the control's About box, its controls at their places in
// twips; where the font is wider than the one it was drawn for, the texts
// keep their places and the box widens to hold them.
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
  void FitTexts();

  QLabel* title_ = nullptr;
  QLabel* version_ = nullptr;
  QPushButton* close_ = nullptr;
};

// AboutBox on a windowed host: a fresh dialog, loaded and shown modally with
// no owner; it is released when the modal display ends.
void ShowAboutDialog(const QString& version_text);

}  // namespace kolvar
