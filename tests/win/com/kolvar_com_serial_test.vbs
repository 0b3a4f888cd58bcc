' The control through COM from VBScript over a serial link: a COM port
' that Wine presents for a pseudo-terminal of the Linux simulator.
'   cscript kolvar_com_serial_test.vbs COMn
' Every failed check is printed; a run without one ends with
' "all checks passed".
Option Explicit
Dim failures, k, connect, weight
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
k.CommType = 0  ' kvRS232
k.DevicePath = WScript.Arguments(0)
Check k.DevicePath = WScript.Arguments(0), "DevicePath as set"
connect = True
Check k.ScaleOpen(connect) = 1, "ScaleOpen opens " & WScript.Arguments(0)
weight = 0
Check k.GetStdWt(weight), "GetStdWt returns True"
Check Abs(weight - 5.51) < 0.001, "the weight 5.51 lb (" & weight & ")"
Check k.CommID <> 0, "CommID names the open port (" & k.CommID & ")"
connect = False
k.ScaleOpen connect
Check k.ConnectStatus = 0, "ConnectStatus 0 once closed"
Set k = Nothing
If failures = 0 Then WScript.Echo "all checks passed"
WScript.Quit failures
