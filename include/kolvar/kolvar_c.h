/* Kolvar in plain C: a stable interface for every language with a foreign
 * function interface (Python's ctypes, Node, Go, Rust, C#). The control is
 * C++ inside; across this boundary pass only handles, C types and the
 * structs below, so the shared library (libkolvar_c.so.1, kolvar_c.dll)
 * keeps its binary interface for as long as its major version.
 *
 * Conventions:
 * - Every function that can fail returns 0 (KOLVAR_OK) or the error's
 *   number: the control's own (438 no such member, 380 an invalid value, a
 *   socket error such as 10061, 4 a reply that timed out, ...) or one of
 *   the KOLVAR_E_ codes below. The same number and a text that says what
 *   happened are kept for the calling thread until its next failing call:
 *   kolvar_last_error_number and kolvar_last_error_text.
 * - Text goes in as NUL-terminated UTF-8. Text comes out into the caller's
 *   buffer: (buffer, size, length) writes at most size - 1 bytes and a NUL,
 *   sets *length (when not NULL) to the whole text's length, and returns
 *   KOLVAR_E_TRUNCATED when the buffer was too small (call again with
 *   *length + 1 bytes). Weight text is bytes as the scale sent them and may
 *   hold any byte; its length says where it ends.
 * - Truth values are int: 0 false, anything else true.
 *
 * Threads: one host, one thread. A host belongs to the thread that created
 * it, and so do its controls; a call on them from any other thread is
 * refused with KOLVAR_E_WRONG_THREAD and does nothing. Only
 * kolvar_host_post may be called from any thread.
 *
 * Waits: kolvar_open and the scale commands run the host's loop while they
 * wait for the scale (at most 3 s a reply; a TCP server until a scale
 * connects), and event callbacks run inside them, as in the C++ control.
 * Between calls the host's work is done by kolvar_host_run_for, or by an
 * application loop that watches kolvar_host_event_descriptor and calls
 * kolvar_host_run_due (POSIX).
 */
#ifndef KOLVAR_KOLVAR_C_H
#define KOLVAR_KOLVAR_C_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(KOLVAR_C_BUILDING)
#define KOLVAR_C_API __declspec(dllexport)
#else
#define KOLVAR_C_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) || defined(__clang__)
#define KOLVAR_C_API __attribute__((visibility("default")))
#else
#define KOLVAR_C_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this interface; kolvar_c_interface_version gives the
 * library's, which has the same major number when they fit. */
#define KOLVAR_C_INTERFACE_MAJOR 1
#define KOLVAR_C_INTERFACE_MINOR 0

/* Failures that carry no number of the control's own. */
enum {
  KOLVAR_OK = 0,
  /* The call came from a thread that does not own the host. */
  KOLVAR_E_WRONG_THREAD = -1,
  /* A NULL handle or pointer, or an argument out of its range. */
  KOLVAR_E_ARGUMENT = -2,
  /* The text did not fit the buffer; *length says how long it is. */
  KOLVAR_E_TRUNCATED = -3,
  /* A request that got no good reply, without a number of its own. */
  KOLVAR_E_FAILED = -4,
  /* Not on this platform (the event descriptor on Windows). */
  KOLVAR_E_NOT_SUPPORTED = -5,
  /* Still in use: a host with controls, a control inside its own call. */
  KOLVAR_E_BUSY = -6,
  KOLVAR_E_NO_MEMORY = -7,
  /* A fault inside the library; the text says what. */
  KOLVAR_E_INTERNAL = -8
};

/* The codes of an event (kolvar/events.h): any other is a socket error
 * number as it arrives in 16 bits. */
enum {
  KOLVAR_EVENT_WEIGHT = 1,
  KOLVAR_EVENT_STATUS = 2,
  KOLVAR_EVENT_LINK_CLOSED = 3,
  KOLVAR_EVENT_REPLY_TIMEOUT = 4,
  KOLVAR_EVENT_SERIAL_ERROR = 5,
  KOLVAR_EVENT_RECONNECTING = 6,
  KOLVAR_EVENT_RECONNECTED = 7,
  KOLVAR_EVENT_SETTLED = 8
};

enum {
  KOLVAR_RESOLUTION_STANDARD = 0,
  KOLVAR_RESOLUTION_HIGH = 1,
  KOLVAR_RESOLUTION_METROLOGY = 2
};

/* The units, as KV_UOM_ENUM numbers them. */
enum {
  KOLVAR_UNITS_NONE = 0,
  KOLVAR_UNITS_METRO = 1,
  KOLVAR_UNITS_POUNDS = 2,
  KOLVAR_UNITS_KILOGRAMS = 3,
  KOLVAR_UNITS_GRAMS = 4,
  KOLVAR_UNITS_OUNCES = 5,
  KOLVAR_UNITS_POUNDS_OUNCES = 6
};

typedef struct kolvar_host kolvar_host;
typedef struct kolvar_control kolvar_control;

/* The scale's status, from its last reply. */
typedef struct kolvar_status {
  int in_motion;
  int at_zero;
  int ram_error;
  int eeprom_error;
  int under_capacity;
  int over_capacity;
  int rom_error;
  int calib_error;
  /* The three below mean something only with a third status byte. */
  int has_third_byte;
  int high_range;
  int net;
  int zero_error;
  /* The status characters as received, high bits dropped. */
  char chars[8];
} kolvar_status;

/* One weight reply, decoded. */
typedef struct kolvar_reading {
  /* The weight (for pounds-ounces the total in ounces); meaningless when
   * is_weight is 0, over or under capacity. */
  double value;
  int is_weight;
  int units;      /* KOLVAR_UNITS_ */
  int resolution; /* KOLVAR_RESOLUTION_ */
  /* When it was decoded: microseconds since 1970-01-01 UTC. */
  int64_t time_us;
  kolvar_status status;
  /* The weight field as the scale sent it: text_length bytes (any byte),
   * and a NUL. A longer field is cut, text_truncated then 1. */
  char text[64];
  size_t text_length;
  int text_truncated;
} kolvar_reading;

typedef struct kolvar_counters {
  int32_t requests;
  int32_t good_replies;
  int32_t timeouts;
  int32_t malformed_replies;
  int32_t refused_replies;
  int32_t link_errors;
  int32_t closings;
  int32_t reconnections;
  /* Milliseconds: the last good reply's round trip, and the 99th
   * percentile of the latest 1024; 0 before any. */
  double last_round_trip_ms;
  double round_trip_99_ms;
} kolvar_counters;

/* When a weight counts as settled; off while count and time_ms are 0. */
typedef struct kolvar_settling {
  int16_t count;
  int32_t time_ms;
  float tolerance;
  int tolerance_in_units;
  int zero_return;
} kolvar_settling;

/* --- Versions and errors ------------------------------------------------ */

/* The control's version. */
KOLVAR_C_API void kolvar_version(int* major, int* minor, int* revision);
/* This library's interface version: KOLVAR_C_INTERFACE_MAJOR/MINOR. */
KOLVAR_C_API void kolvar_c_interface_version(int* major, int* minor);
/* The calling thread's last failure: its number (0 before any) and text
 * ("" before any). The text stays valid until the thread's next call. */
KOLVAR_C_API int32_t kolvar_last_error_number(void);
KOLVAR_C_API const char* kolvar_last_error_text(void);
/* Words for an event code and its short name ("weight", "timeout", ...). */
KOLVAR_C_API int kolvar_event_words(int16_t code, char* buffer, size_t size,
                                    size_t* length);
KOLVAR_C_API int kolvar_event_name(int16_t code, char* buffer, size_t size,
                                   size_t* length);
/* "lb", "kg", "g", "oz", "lb-oz", "MM", or "" for none; never NULL. */
KOLVAR_C_API const char* kolvar_units_name(int units);

/* --- The host ------------------------------------------------------------ */

/* The host runs the control's timers, serial port and sockets on the
 * calling thread, which then owns it. */
KOLVAR_C_API int kolvar_host_create(kolvar_host** host);
/* Refused with KOLVAR_E_BUSY while controls live on it. NULL is ignored. */
KOLVAR_C_API int kolvar_host_destroy(kolvar_host* host);
/* Serial port n opens this device path (on Windows a name such as COM7). */
KOLVAR_C_API int kolvar_host_map_serial_port(kolvar_host* host, int16_t port,
                                             const char* path);
/* Runs the host's loop for that many seconds: events arrive meanwhile. */
KOLVAR_C_API int kolvar_host_run_for(kolvar_host* host, double seconds);
/* Waits up to that many seconds for something to do, then does it. */
KOLVAR_C_API int kolvar_host_wait(kolvar_host* host, double seconds);
/* For an application's own loop (POSIX; KOLVAR_E_NOT_SUPPORTED on
 * Windows): a descriptor that becomes readable when the host has work,
 * the call that then runs what is due without waiting, and the seconds
 * until the next timer (0 when due now, a negative number when there is
 * no timer). The descriptor also becomes readable for the timers. */
KOLVAR_C_API int kolvar_host_event_descriptor(kolvar_host* host, int* fd);
KOLVAR_C_API int kolvar_host_run_due(kolvar_host* host);
KOLVAR_C_API int kolvar_host_seconds_until_due(kolvar_host* host,
                                               double* seconds);
/* Runs call(user) on the host's thread at its next pass. Safe from any
 * thread, while the host lives. */
KOLVAR_C_API int kolvar_host_post(kolvar_host* host, void (*call)(void* user),
                                  void* user);

/* --- The control --------------------------------------------------------- */

/* A new control on the host, with a new instance's settings. */
KOLVAR_C_API int kolvar_control_create(kolvar_host* host,
                                       kolvar_control** control);
/* A saved control (a .kvp property file); fails at the first line that
 * cannot be read, saying which. */
KOLVAR_C_API int kolvar_control_load(kolvar_host* host, const char* path,
                                     kolvar_control** control);
KOLVAR_C_API int kolvar_control_save(kolvar_control* control, const char* path);
/* Closes the link and frees the control; refused with KOLVAR_E_BUSY from
 * inside one of its own calls (its event callback). NULL is ignored. */
KOLVAR_C_API int kolvar_control_destroy(kolvar_control* control);

/* Runs for every event of the control, on the host's thread, inside the
 * call or the loop pass that raised it; it may call the control again.
 * NULL removes it. */
typedef void (*kolvar_event_callback)(kolvar_control* control, int16_t code,
                                      void* user);
KOLVAR_C_API int kolvar_set_event_callback(kolvar_control* control,
                                           kolvar_event_callback callback,
                                           void* user);

/* --- The link ------------------------------------------------------------ */

/* A serial port by its device path ("/dev/ttyUSB0", "COM3"), settings as
 * "9600,E,7,1" (NULL: that default). */
KOLVAR_C_API int kolvar_use_serial(kolvar_control* control, const char* path,
                                   const char* settings);
KOLVAR_C_API int kolvar_use_tcp_client(kolvar_control* control,
                                       const char* host, int32_t port);
KOLVAR_C_API int kolvar_use_tcp_server(kolvar_control* control, int32_t port);
/* Opens the link and probes the scale; the failure says why not. */
KOLVAR_C_API int kolvar_open(kolvar_control* control);
KOLVAR_C_API int kolvar_close(kolvar_control* control);
KOLVAR_C_API int kolvar_is_open(kolvar_control* control, int* open);
/* Ends a TCP server's wait for a scale (from a callback inside it). */
KOLVAR_C_API int kolvar_abort_listen(kolvar_control* control);
KOLVAR_C_API int kolvar_set_auto_reconnect(kolvar_control* control, int on);
/* Polling: opmode 0 none, 1 standard, 2 high, 3 metrology resolution;
 * rate 0 as fast as the scale answers, else 1 to 10 a second. */
KOLVAR_C_API int kolvar_set_updates(kolvar_control* control, int opmode,
                                    int rate);
/* When weights and statuses raise an event: 0 never, 1 every time, 2 when
 * changed. */
KOLVAR_C_API int kolvar_set_notification(kolvar_control* control, int weights,
                                         int statuses);
/* Why the link last failed to open, reported an error or was lost: 0 and
 * "" after a successful opening. */
KOLVAR_C_API int kolvar_link_error(kolvar_control* control, int32_t* number,
                                   char* buffer, size_t size, size_t* length);

/* --- The scale commands -------------------------------------------------- */

/* Each gives the status the scale answered with (status may be NULL); a
 * failure is a request with no good reply. Whether a zero or a tare was
 * taken shows in that status: kolvar_zero_refusal, kolvar_tare_refusal. */
KOLVAR_C_API int kolvar_zero(kolvar_control* control, kolvar_status* status);
KOLVAR_C_API int kolvar_tare(kolvar_control* control, kolvar_status* status);
KOLVAR_C_API int kolvar_change_units(kolvar_control* control,
                                     kolvar_status* status);
KOLVAR_C_API int kolvar_get_status(kolvar_control* control,
                                   kolvar_status* status);
KOLVAR_C_API int kolvar_weigh(kolvar_control* control, int resolution,
                              kolvar_reading* reading);
/* Weighs until the weight settles, at most timeout_s seconds. */
KOLVAR_C_API int kolvar_weigh_settled(kolvar_control* control, double timeout_s,
                                      int resolution, kolvar_reading* reading);
/* Why the scale did not take a zero (a tare) in that status, in words
 * joined by "; ", or "" when it took it. */
KOLVAR_C_API int kolvar_zero_refusal(const kolvar_status* status, char* buffer,
                                     size_t size, size_t* length);
KOLVAR_C_API int kolvar_tare_refusal(const kolvar_status* status, char* buffer,
                                     size_t size, size_t* length);
/* The last decoded reading and status, as the control holds them; in an
 * event callback, the ones the event is about. */
KOLVAR_C_API int kolvar_last_reading(kolvar_control* control,
                                     kolvar_reading* reading);
KOLVAR_C_API int kolvar_set_settling(kolvar_control* control,
                                     const kolvar_settling* settling);
KOLVAR_C_API int kolvar_get_settling(kolvar_control* control,
                                     kolvar_settling* settling);
KOLVAR_C_API int kolvar_read_counters(kolvar_control* control,
                                      kolvar_counters* counters);
KOLVAR_C_API int kolvar_reset_counters(kolvar_control* control);

/* --- Every member by name ------------------------------------------------ */

enum {
  KOLVAR_TYPE_NONE = 0,
  KOLVAR_TYPE_BOOLEAN = 1,
  KOLVAR_TYPE_INTEGER = 2, /* 16 bits */
  KOLVAR_TYPE_LONG = 3,    /* 32 bits, and the enumerations */
  KOLVAR_TYPE_SINGLE = 4,
  KOLVAR_TYPE_STRING = 5
};

typedef struct kolvar_member {
  const char* name;
  int is_method;
  /* A property's type, or a method's result type. */
  int type;
  /* The interface's own type name: "Integer", "KV_UOM_ENUM", ... */
  const char* type_name;
  int writable;
  /* A method's by-reference argument: its name ("" for none), type, and
   * whether the method reads its in-value. */
  const char* argument_name;
  int argument_type;
  int argument_in;
} kolvar_member;

/* The members in slot order; the strings are static. */
KOLVAR_C_API size_t kolvar_member_count(void);
KOLVAR_C_API int kolvar_member_at(size_t index, kolvar_member* member);
KOLVAR_C_API int kolvar_find_member(const char* name, kolvar_member* member);

/* A value by name. Going in, type says which field holds it (a Boolean in
 * integer, true as nonzero; text as a NUL-terminated string in text).
 * Coming out, the member's type is set and its field filled; a String is
 * written to the caller's text buffer of text_size bytes with text_length
 * set as for any text out (KOLVAR_E_TRUNCATED when it did not fit). */
typedef struct kolvar_value {
  int type;
  int32_t integer;
  double number;
  char* text;
  size_t text_size;
  size_t text_length;
} kolvar_value;

/* Errors as the control's: 438 no such member, 383 read-only, 13 a value
 * of the wrong type, 6 out of range, 449 a missing argument. */
KOLVAR_C_API int kolvar_get(kolvar_control* control, const char* name,
                            kolvar_value* value);
KOLVAR_C_API int kolvar_set(kolvar_control* control, const char* name,
                            const kolvar_value* value);
/* argument: the by-reference argument's in-value, and its value on return
 * (NULL for a method without one, or to pass none); result may be NULL. */
KOLVAR_C_API int kolvar_call(kolvar_control* control, const char* name,
                             kolvar_value* argument, kolvar_value* result);

/* Typed short forms of kolvar_get and kolvar_set. */
KOLVAR_C_API int kolvar_get_integer(kolvar_control* control, const char* name,
                                    int32_t* value);
KOLVAR_C_API int kolvar_set_integer(kolvar_control* control, const char* name,
                                    int32_t value);
KOLVAR_C_API int kolvar_get_number(kolvar_control* control, const char* name,
                                   double* value);
KOLVAR_C_API int kolvar_set_number(kolvar_control* control, const char* name,
                                   double value);
KOLVAR_C_API int kolvar_get_text(kolvar_control* control, const char* name,
                                 char* buffer, size_t size, size_t* length);
KOLVAR_C_API int kolvar_set_text(kolvar_control* control, const char* name,
                                 const char* value);

#ifdef __cplusplus
}
#endif

#endif /* KOLVAR_KOLVAR_C_H */
