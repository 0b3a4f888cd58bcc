// The control through COM from JScript, late bound, against a simulated
// scale on TCP: cscript kolvar_com_test.js PORT. Every failed check is
// printed; a run without one ends with "all checks passed".
var failures = 0;
function check(ok, what) {
  WScript.Echo((ok ? "ok   " : "FAIL ") + what);
  if (!ok) failures++;
}
// The control's number, as JScript gives it: the HRESULT 0x800A0000 | n.
function errorOf(f) {
  try {
    f();
  } catch (e) {
    return {number: e.number & 0xFFFF, text: e.description};
  }
  return {number: 0, text: ""};
}

var k = new ActiveXObject("Kolvar.Kolvar");

// Members by name, with JScript's view of their types.
var types = {
  CommType: "number", State: "number", RemoteHost: "string",
  CommPort: "number", Settings: "string", Wt: "number",
  AutoReconnect: "boolean", SettleTolerance: "number", TraceFile: "string"
};
for (var name in types) {
  check(typeof k[name] === types[name], name + " is a " + types[name] +
        " (" + typeof k[name] + ")");
}
check(k.Settings === "9600,E,7,1", "a new instance's Settings");
check(k.AutoReconnect === false, "a Boolean is false for a new instance");

var e = errorOf(function () { k.SettleTolerance = -1; });
check(e.number === 380, "an invalid value raises 380 (" + e.number + ")");
check(e.text.indexOf("SettleTolerance") >= 0, "its text says what: " + e.text);
e = errorOf(function () { k.WtString = "x"; });
check(e.number === 383, "a read-only property raises 383 (" + e.number + ")");

k["CommType"] = 1;  // kvTCPClient, set by name
k.RemoteHost = "127.0.0.1";
k.RemotePort = parseInt(WScript.Arguments(0), 10);
// JScript passes by value: the in-value reaches ScaleOpen, nothing comes
// back through the argument.
check(k.ScaleOpen(-1) === 1, "ScaleOpen(-1) opens the link");
check(k.GetStdWt(0) === true, "GetStdWt returns true");
check(Math.abs(k.Wt - 5.51) < 0.001, "Wt holds the weight (" + k.Wt + ")");
check(k.WtString.indexOf("5.51") >= 0, "WtString (" + k.WtString + ")");
k.ScaleOpen(0);
check(k.ConnectStatus === 0, "ConnectStatus 0 once closed");
k = null;
if (failures === 0) WScript.Echo("all checks passed");
WScript.Quit(failures);
