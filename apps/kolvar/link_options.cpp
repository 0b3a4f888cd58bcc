/*
 * Declares the link options on a command and turns what the user gave, with or without a saved
 * control, into a configured Kolvar and a LinkTarget that describes its link. AddLinkOptions must
 * run first, since it keeps the option pointers by which ConfigureLink tells a given option from a
 * default. ConfigureLink then checks the combination, loads or initialises the control, lays the
 * options over it, saves if asked, and reads the target back from the control. Wrong options end
 * in UsageError; files, traces and saved links that cannot be used end in SetupError.
 */
#include "link_options.h"

#include <charconv>
#include <filesystem>
#include <tuple>

#include "device_names.h"
#include "kolvar/kolvar.h"
#include "kolvar/property_file.h"

namespace kolvar::app {

namespace {

// The number must fill the whole text: for "10001x" from_chars stops at the x, so end falls short
// and the port is refused. An empty text, a leading '+', and a number too large for int are
// refused too. whole is there only for the message, which quotes the argument as typed.
int ParsePort(std::string_view text, std::string_view whole) {
  int port = 0;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), port);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size() ||
      port < 1 || port > 65535) {
    throw UsageError("--tcp-client " + std::string(whole) +
                     ": the port must be a number from 1 to 65535");
  }
  return port;
}

}  // namespace

// The options write into o while the command line is parsed, and one callback holds a reference to
// it, so o must stay in place until parsing is over.
void AddLinkOptions(CLI::App& command, LinkOptions& o) {
  const char* group = "Link to the scale (one of them, or --store)";
  o.serial_option = command.add_option("--serial", o.serial, kSerialOptionHelp)
                        ->option_text("PATH")
                        ->group(group);
  o.settings_option =
      command
          .add_option("--settings", o.settings,
                      "Serial line: baud,parity,data bits,stop bits "
                      "(default 9600,E,7,1)")
          ->option_text("TEXT")
          ->group(group);
  o.tcp_client_option =
      command
          .add_option("--tcp-client", o.tcp_client,
                      "Connect to a scale on the network: HOST:PORT, an IPv6 "
                      "address as [ADDR]:PORT")
          ->option_text("HOST:PORT")
          ->group(group);
  o.tcp_server_option =
      command
          .add_option("--tcp-server", o.tcp_server,
                      "Listen on this TCP port until the scale connects")
          ->option_text("PORT")
          ->check(CLI::Range(1, 65535))
          ->group(group);
  o.store_option =
      command
          .add_option("--store", o.store,
                      "Load a saved control's settings from this property "
                      "file first; link options given as well override it "
                      "for this run, and the file is never written unless "
                      "--save is given")
          ->option_text("FILE")
          ->group(group);
  // needs() takes the pointer set just above, so --store has to be declared before --save.
  o.save_option =
      command
          .add_flag("--save", o.save,
                    "Save the link options given (--serial with --settings, "
                    "--tcp-client, --tcp-server) into the --store file (made "
                    "when it is not there), so that --store FILE alone opens "
                    "that link next time")
          ->needs(o.store_option)
          ->group(group);
  o.connect_timeout_option =
      command
          .add_option("--connect-timeout", o.connect_timeout,
                      "With --tcp-client: wait at most this long for the "
                      "connection, ending as soon as it completes or fails "
                      "(default 3; 0 is the classic control's fixed wait of "
                      "one second). With --tcp-server, a one-shot command "
                      "waits at most this long for the scale to connect "
                      "(default: until it does)")
          ->option_text("SECONDS")
          ->check(CLI::Range(0.0, 3600.0))
          ->each(
              [&o](const std::string& text) { o.connect_timeout_text = text; })
          ->group(group);
  o.trace_option =
      command
          .add_option("--trace", o.trace,
                      "Append every byte sent to and received from the scale, "
                      "with its time, to this wire trace (kolvar sim --replay "
                      "FILE answers as the scale did)")
          ->option_text("FILE");
}

// Splits at the colon that ends the host. "[::1]:10001" has its bracket at index 4, which gives
// host "::1" and port "10001"; "scale:10001" is cut at its only colon. The host is not looked up
// or checked beyond being present.
HostPort ParseHostPort(std::string_view text) {
  const std::string whole(text);
  HostPort result;
  std::string_view port;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    // The length is tested before the character after the bracket is read, so "[::1]" alone is
    // refused without reading past its end.
    if (close == std::string_view::npos || close + 1 >= text.size() ||
        text[close + 1] != ':') {
      throw UsageError("--tcp-client " + whole +
                       ": write an IPv6 address as [ADDRESS]:PORT");
    }
    result.host = std::string(text.substr(1, close - 1));
    port = text.substr(close + 2);
  } else {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) {
      throw UsageError("--tcp-client " + whole +
                       ": give the port as well, as HOST:PORT");
    }
    // More than one colon means a bare IPv6 address, where the port cannot be told from the last
    // group: in "::1:10001" the first colon is at 0 and the last at 3.
    if (text.find(':') != colon) {
      throw UsageError("--tcp-client " + whole +
                       ": write an IPv6 address in brackets, as "
                       "[ADDRESS]:PORT");
    }
    result.host = std::string(text.substr(0, colon));
    port = text.substr(colon + 1);
  }
  // Reached by both forms: ":10001" and "[]:10001" each leave the host empty.
  if (result.host.empty()) {
    throw UsageError("--tcp-client " + whole + ": the host is missing");
  }
  result.port = ParsePort(port, text);
  return result;
}

// The reverse of ParseHostPort: a host with a colon gets its brackets back, so "::1" and 10001
// give "[::1]:10001".
std::string HostPortText(std::string_view host, int port) {
  std::string text(host);
  if (host.find(':') != std::string_view::npos) text = "[" + text + "]";
  return text + ":" + std::to_string(port);
}

std::string LinkTarget::Describe() const {
  switch (type) {
    case kvRS232: return "serial port " + path + " (" + settings + ")";
    case kvTCPClient: return HostPortText(host, port);
    case kvTCPServer: return "port " + std::to_string(port);
  }
  // Reached for a type outside the three cases, which a saved control may hold; ConfigureLink
  // refuses such a link before it returns a target.
  return "link type " + std::to_string(static_cast<int>(type));
}

// The order matters: options are checked against each other before the control is touched, the
// saved control is loaded before options override it, and settings for this run alone come after
// the save. A null option pointer counts as not given, so a command need not declare them all.
LinkTarget ConfigureLink(const LinkOptions& o, AppHost& host, Kolvar& k) {
  const bool serial = o.serial_option && o.serial_option->count() > 0;
  const bool client = o.tcp_client_option && o.tcp_client_option->count() > 0;
  const bool server = o.tcp_server_option && o.tcp_server_option->count() > 0;
  const bool settings = o.settings_option && o.settings_option->count() > 0;
  const bool store = o.store_option && o.store_option->count() > 0;
  const int links = int{serial} + int{client} + int{server};
  if (links > 1) {
    throw UsageError("choose one link: --serial, --tcp-client or --tcp-server");
  }
  if (links == 0 && !store) {
    throw UsageError(
        "name the scale's link: --serial PATH, --tcp-client HOST:PORT or "
        "--tcp-server PORT (or --store FILE of a saved control)");
  }
  if (settings && (client || server)) {
    throw UsageError("--settings is for a serial link (--serial PATH)");
  }
  HostPort address;
  // Parsed before any file is loaded, so a malformed address is reported first and leaves the
  // control unchanged.
  if (client) address = ParseHostPort(o.tcp_client);

  const bool save = o.save_option && o.save_option->count() > 0;
  // --save may begin a saved control.
  std::error_code no_file;
  // A missing file is accepted only together with --save. With --store alone it goes on to Load,
  // whose failure becomes a SetupError.
  const bool create =
      store && save && !std::filesystem::exists(o.store, no_file);
  if (store && !create) {
    try {
      PropertyFile file = PropertyFile::Load(o.store);
      k.ReadProperties(file);
    } catch (const std::exception& e) {
      throw SetupError("cannot load the saved control " + o.store + ": " +
                       e.what());
    }
  } else {
    k.InitProperties();
  }

  // What a saved control holds of its link, to tell whether the options
  // changed it.
  auto saved_link = [&k] {
    return std::make_tuple(static_cast<int32_t>(k.CommType()), k.DevicePath(),
                           k.Settings(), k.RemoteHost(), k.RemotePort(),
                           k.LocalPort());
  };
  // Taken after loading and before the options apply; taken later, it would already hold the new
  // values and no change would be seen.
  const auto loaded_link = saved_link();
  if (serial) {
    // The control keeps the path itself, so a saved control names it.
    k.SetCommType(kvRS232);
    // The control judges the path itself; its refusal is reported as a mistake in the option.
    try {
      k.SetDevicePath(o.serial);
    } catch (const std::exception& e) {
      throw UsageError("--serial " + o.serial + ": " + e.what());
    }
  } else if (client) {
    k.SetCommType(kvTCPClient);
    k.SetRemoteHost(address.host);
    k.SetRemotePort(address.port);
  } else if (server) {
    k.SetCommType(kvTCPServer);
    k.SetLocalPort(o.tcp_server);
  }
  if (settings) {
    // --settings beside a TCP option was refused above, so another type here comes from the saved
    // control, as with --store FILE --settings TEXT on a file that holds a TCP link.
    if (k.CommType() != kvRS232) {
      throw UsageError("--settings is for a serial link, and " + o.store +
                       " holds a TCP link");
    }
    try {
      k.SetSettings(o.settings);
    } catch (const std::exception& e) {
      throw UsageError(std::string("--settings: ") + e.what());
    }
  }
  // A command that only talks to the scale leaves the saved control as it
  // found it, unless the user asks.
  if (store && save && (create || saved_link() != loaded_link)) {
    try {
      PropertyFile file;
      k.WriteProperties(file);
      file.Save(o.store);
    } catch (const std::exception& e) {
      throw SetupError("cannot save the link into " + o.store + ": " +
                       e.what());
    }
  }

  // For this run only: set after any saving, so no file keeps it.
  k.SetConnectTimeout(static_cast<float>(
      o.connect_timeout_option && o.connect_timeout_option->count() > 0
          ? o.connect_timeout
          : kDefaultConnectTimeout));

  if (o.trace_option && o.trace_option->count() > 0) {
    try {
      k.SetTraceFile(o.trace);
    } catch (const std::exception& e) {
      throw SetupError(std::string("--trace: ") + e.what());
    }
  }

  // Filled from the control and not from the options, so a link given now and one loaded from a
  // file take the same path. origin records which of the two it was, for messages.
  LinkTarget target;
  target.type = k.CommType();
  switch (target.type) {
    case kvRS232:
      // A device path wins over the port number. Only without one is CommPort used, with the host
      // turning the number into a path.
      if (k.DevicePath().empty()) {
        target.comm_port = k.CommPort();
        target.path = host.SerialPortPath(k.CommPort());
      } else {
        target.path = k.DevicePath();
      }
      target.settings = k.Settings();
      // The store's name is added to both saved forms, as in "CommPort 2 in FILE", but not to a
      // --serial given now.
      target.origin =
          serial ? "--serial " + o.serial
                 : (target.comm_port != 0
                        ? "CommPort " + std::to_string(target.comm_port)
                        : "DevicePath " + target.path) +
                       " in " + o.store;
      break;
    case kvTCPClient:
      target.origin = client ? "--tcp-client " + o.tcp_client
                             : "RemoteHost and RemotePort in " + o.store;
      target.host = k.RemoteHost();
      target.port = k.RemotePort();
      // ParseHostPort has already checked an address from the command line, so the message speaks
      // of the saved control.
      if (target.host.empty() || target.port < 1 || target.port > 65535) {
        throw SetupError("the saved control " + o.store +
                         " names no scale host and port: give --tcp-client "
                         "HOST:PORT");
      }
      break;
    case kvTCPServer:
      target.port = k.LocalPort();
      target.origin = server ? "--tcp-server " + std::to_string(o.tcp_server)
                             : "LocalPort " + std::to_string(target.port) +
                                   " in " + o.store;
      // The option's own range check covers --tcp-server during parsing; a saved LocalPort is
      // first checked here.
      if (target.port < 1 || target.port > 65535) {
        throw SetupError("the saved control " + o.store +
                         " names no port to listen on: give --tcp-server "
                         "PORT");
      }
      break;
    default:
      throw SetupError("the saved control " + o.store + " has CommType " +
                       std::to_string(static_cast<int>(target.type)) +
                       ", which is no link: give --serial, --tcp-client or "
                       "--tcp-server");
  }
  return target;
}

}  // namespace kolvar::app
