' The control through COM from VBScript, late bound, against a simulated
' scale on TCP: cscript kolvar_com_test.vbs PORT. Every failed check is
' printed; the exit status is the number of them, and a run without one
' ends with "all checks passed".
Option Explicit
Dim failures, k
failures = 0

Sub Check(ok, what)
  If ok Then
    WScript.Echo "ok   " & what
  Else
    WScript.Echo "FAIL " & what
    failures = failures + 1
  End If
End Sub

Set k = CreateObject("Kolvar.Kolvar")

' Every property by name, with the subtype a new instance gives it: the
' interface's 16-bit integers are Integer, 32-bit and enumerations Long,
' Booleans Boolean, Wt a Single. One line each: Wine's VBScript has no
' Eval or Execute to loop over names.
Sub IsOfType(value, name, wanted)
  Check TypeName(value) = wanted, name & " is " & wanted & " (" & TypeName(value) & ")"
End Sub
IsOfType k.CommType, "CommType", "Long"
IsOfType k.State, "State", "Long"
IsOfType k.LocalHostName, "LocalHostName", "String"
IsOfType k.LocalIP, "LocalIP", "String"
IsOfType k.RemoteHostIP, "RemoteHostIP", "String"
IsOfType k.LocalPort, "LocalPort", "Long"
IsOfType k.RemotePort, "RemotePort", "Long"
IsOfType k.RemoteHost, "RemoteHost", "String"
IsOfType k.CommID, "CommID", "Long"
IsOfType k.CommPort, "CommPort", "Integer"
IsOfType k.Settings, "Settings", "String"
IsOfType k.OpMode, "OpMode", "Long"
IsOfType k.SyncRate, "SyncRate", "Long"
IsOfType k.WtNotification, "WtNotification", "Long"
IsOfType k.StatusNotification, "StatusNotification", "Long"
IsOfType k.WtUnits, "WtUnits", "Long"
IsOfType k.ScaleCommEvent, "ScaleCommEvent", "Integer"
IsOfType k.FormattedWt, "FormattedWt", "String"
IsOfType k.Wt, "Wt", "Single"
IsOfType k.ConnectStatus, "ConnectStatus", "Integer"
IsOfType k.InMotion, "InMotion", "Integer"
IsOfType k.AtZero, "AtZero", "Integer"
IsOfType k.RamError, "RamError", "Integer"
IsOfType k.EepromError, "EepromError", "Integer"
IsOfType k.UnderCapacity, "UnderCapacity", "Integer"
IsOfType k.OverCapacity, "OverCapacity", "Integer"
IsOfType k.RomError, "RomError", "Integer"
IsOfType k.CalibError, "CalibError", "Integer"
IsOfType k.WtRange, "WtRange", "Long"
IsOfType k.WtMode, "WtMode", "Long"
IsOfType k.ZeroError, "ZeroError", "Integer"
IsOfType k.StatusChars, "StatusChars", "String"
IsOfType k.WtString, "WtString", "String"
IsOfType k.LinkErrorNumber, "LinkErrorNumber", "Long"
IsOfType k.LinkErrorText, "LinkErrorText", "String"
IsOfType k.AutoReconnect, "AutoReconnect", "Boolean"
IsOfType k.DevicePath, "DevicePath", "String"
IsOfType k.SettleCount, "SettleCount", "Integer"
IsOfType k.SettleTime, "SettleTime", "Long"
IsOfType k.SettleTolerance, "SettleTolerance", "Single"
IsOfType k.SettleInUnits, "SettleInUnits", "Boolean"
IsOfType k.SettleZeroReturn, "SettleZeroReturn", "Boolean"
IsOfType k.Settled, "Settled", "Boolean"
IsOfType k.RequestCount, "RequestCount", "Long"
IsOfType k.GoodReplyCount, "GoodReplyCount", "Long"
IsOfType k.TimeoutCount, "TimeoutCount", "Long"
IsOfType k.MalformedReplyCount, "MalformedReplyCount", "Long"
IsOfType k.RefusedReplyCount, "RefusedReplyCount", "Long"
IsOfType k.LinkErrorCount, "LinkErrorCount", "Long"
IsOfType k.ClosingCount, "ClosingCount", "Long"
IsOfType k.ReconnectionCount, "ReconnectionCount", "Long"
IsOfType k.LastRoundTrip, "LastRoundTrip", "Single"
IsOfType k.RoundTrip99, "RoundTrip99", "Single"
IsOfType k.TraceFile, "TraceFile", "String"
IsOfType k.TraceError, "TraceError", "String"
Check k.Settings = "9600,E,7,1", "a new instance's Settings"
Check k.CommPort = 1, "a new instance's CommPort"
Check k.Wt = 0, "a new instance's Wt"

' Errors reach Err with the control's number and text.
On Error Resume Next
k.SettleCount = -1
Check Err.Number = 380, "an invalid value raises 380 (" & Err.Number & ")"
Check InStr(Err.Description, "SettleCount -1") > 0, "its text says what: " & Err.Description
Err.Clear
k.State = 3
Check Err.Number = 383, "a read-only property raises 383 (" & Err.Number & ")"
Err.Clear
k.CommPort = "one"
Check Err.Number = 13, "a text for a number raises 13 (" & Err.Number & ")"
Err.Clear
k.NoSuchMember
Check Err.Number = 438, "an unknown member raises 438 (" & Err.Number & ")"
Err.Clear
On Error GoTo 0

' Properties set by name, then the link opened over TCP.
k.CommType = 1       ' kvTCPClient
k.RemoteHost = "127.0.0.1"
k.RemotePort = CLng(WScript.Arguments(0))
k.WtNotification = 1 ' kvEveryWeight
Check k.RemotePort = CLng(WScript.Arguments(0)), "RemotePort as set"
Dim connect, opened
connect = True
opened = k.ScaleOpen(connect)
Check opened = 1, "ScaleOpen returns 1 (" & opened & ")"
Check k.ConnectStatus = 1, "ConnectStatus 1 once open"

' By-reference arguments, as VBScript passes them (a Variant by reference).
Dim weight, got
weight = 0
got = k.GetStdWt(weight)
Check got = True, "GetStdWt returns True"
Check TypeName(weight) = "Single", "GetStdWt's argument is a Single (" & TypeName(weight) & ")"
Check Abs(weight - 5.51) < 0.001, "GetStdWt's weight 5.51 lb (" & weight & ")"
Check k.WtUnits = 2, "WtUnits kvPounds"
Check k.ScaleCommEvent = 1, "the weight set ScaleCommEvent 1"
Dim status
status = ""
Check k.GetStatus(status) = True, "GetStatus returns True"
Check Len(status) > 0 And status = k.StatusChars, "GetStatus's text is StatusChars (" & status & ")"
Check k.GetHiResWt(weight) = True And Abs(weight - 5.51) < 0.01, "GetHiResWt (" & weight & ")"
Check k.RequestCount >= 3, "RequestCount counts the requests (" & k.RequestCount & ")"

connect = False
k.ScaleOpen connect
Check k.ConnectStatus = 0, "ConnectStatus 0 once closed"
Set k = Nothing
If failures = 0 Then WScript.Echo "all checks passed"
WScript.Quit failures
