// frmAbout as a modal Win32 dialog: the Qt box's texts, fonts, colours and
// places (in twips, at 15 to a pixel), with no owner window.
#pragma once

#include <string>

namespace kolvar::com {

// Shows the box with the version text and returns when it is closed; each
// call builds a new one. Throws kolvar::Error when it cannot be shown.
void ShowAboutDialog(const std::string& version_text);

}  // namespace kolvar::com
