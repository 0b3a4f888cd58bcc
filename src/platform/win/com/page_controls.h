// The identifiers of the property pages' controls, each named after the
// classic control it is; an option-button array takes one a button.
#pragma once

#include <windows.h>

namespace kolvar::com::page_controls {

// On every page: the line that says why an apply ended.
inline constexpr WORD lblApplyError = 999;

// CommPort.
inline constexpr WORD frmCommType = 101, cmbCommType = 102;
inline constexpr WORD frmTCPClient = 110, lblRemoteHost = 111,
                      txtRemoteHost = 112, lblRemotePort = 113,
                      txtRemotePort = 114;
inline constexpr WORD frmCommPort = 120, lblPort = 121, txtCommPort = 122,
                      lblSettings = 123, txtCommSettings = 124;
inline constexpr WORD frmTCPServer = 130, lblLocalPort = 131,
                      txtLocalPort = 132;

// WtNotify and StatNotify: the frame and buttons 0 to 2.
inline constexpr WORD frmNotify = 201, optNotify0 = 202;

// Updates.
inline constexpr WORD frmOpMode = 301, lstOpModePP = 302, Label2 = 303,
                      Label3 = 304, Frame1 = 305, lstSyncRatePP = 306;

}  // namespace kolvar::com::page_controls
