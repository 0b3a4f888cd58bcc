/* The C interface without a scale: versions, errors and their numbers,
 * members by name, text buffers and the thread rule. Runs on Linux and
 * under Wine. */
#include <pthread.h>
#include <string.h>

#include "check.h"
#include "kolvar/kolvar_c.h"

/* Carries the handles to the second thread and its return codes back. The fields need no lock,
   because main reads the codes only after pthread_join. */
struct other_thread {
  kolvar_host* host;
  kolvar_control* control;
  int host_code;
  int control_code;
  int destroy_code;
  int post_code;
};

/* Despite its name it has an effect: it adds 1 to the int behind user, so main can count how often
   the posted call ran. */
static void noop(void* user) { *(int*)user += 1; }

/* Tries a query, a run of the host and a destroy from a thread that did not create them. It only
   stores the codes, and main checks them after the join. The destroy must be refused without
   effect, since main still destroys the same control later. */
static void* call_from_other_thread(void* arg) {
  struct other_thread* t = (struct other_thread*)arg;
  int open = 0;
  t->control_code = kolvar_is_open(t->control, &open);
  t->host_code = kolvar_host_run_due(t->host);
  t->destroy_code = kolvar_control_destroy(t->control);
  return NULL;
}

int main(void) {
  /* Starting at -1 makes a number that the call leaves unwritten fail the check below. */
  int major = -1, minor = -1, revision = -1;
  kolvar_version(&major, &minor, &revision);
  CHECK(major >= 1 && minor >= 0 && revision >= 0);
  kolvar_c_interface_version(&major, &minor);
  /* The macros come from the header at compile time and the numbers from the library at run time,
     so this fails when the two do not belong together. */
  CHECK(major == KOLVAR_C_INTERFACE_MAJOR && minor == KOLVAR_C_INTERFACE_MINOR);
  CHECK(strcmp(kolvar_units_name(KOLVAR_UNITS_POUNDS), "lb") == 0);
  /* An unknown number gives an empty string, not NULL, so callers can use the result as it stands. */
  CHECK(strcmp(kolvar_units_name(99), "") == 0);

  kolvar_host* host = NULL;
  CHECK(kolvar_host_create(&host) == KOLVAR_OK && host != NULL);
  kolvar_control* control = NULL;
  CHECK(kolvar_control_create(host, &control) == KOLVAR_OK);

  /* Members by name, with the control's own error numbers. */
  CHECK(kolvar_member_count() > 40);
  kolvar_member member;
  CHECK(kolvar_find_member("GetStdWt", &member) == KOLVAR_OK);
  CHECK(member.is_method && member.type == KOLVAR_TYPE_BOOLEAN);
  CHECK(strcmp(member.argument_name, "pUserStdWt") == 0);
  CHECK(member.argument_type == KOLVAR_TYPE_SINGLE && !member.argument_in);
  CHECK(kolvar_find_member("NoSuchThing", &member) == 438);
  /* The last error belongs to the failed lookup just above; a call put in between could replace
     it. */
  CHECK(kolvar_last_error_number() == 438);
  CHECK(strstr(kolvar_last_error_text(), "NoSuchThing") != NULL);

  int32_t number = -1;
  CHECK(kolvar_get_integer(control, "CommType", &number) == KOLVAR_OK);
  CHECK(number == 0);
  CHECK(kolvar_set_integer(control, "CommType", 1) == KOLVAR_OK);
  CHECK(kolvar_get_integer(control, "CommType", &number) == KOLVAR_OK &&
        number == 1);
  CHECK(kolvar_set_integer(control, "CommType", 70000) == 6);
  CHECK(kolvar_get_integer(control, "Wt", &number) == 13);
  CHECK(kolvar_set_integer(control, "NoSuchThing", 1) == 438);
  CHECK(kolvar_set_integer(control, "ScaleCommEvent", 1) == 383);
  CHECK(kolvar_set_text(control, "Settings", "fast please") == 380);
  CHECK(kolvar_set_text(control, "Settings", "19200,N,8,1") == KOLVAR_OK);

  /* Text out: a short buffer says how long the text is. */
  char small[4];
  size_t length = 0;
  CHECK(kolvar_get_text(control, "Settings", small, sizeof small, &length) ==
        KOLVAR_E_TRUNCATED);
  /* Four bytes hold "192" and the terminating zero, while length still reports the full 11
     characters, so a caller knows to offer 12 bytes. */
  CHECK(length == strlen("19200,N,8,1") && strcmp(small, "192") == 0);
  char text[64];
  CHECK(kolvar_get_text(control, "Settings", text, sizeof text, &length) ==
        KOLVAR_OK);
  CHECK(strcmp(text, "19200,N,8,1") == 0);
  kolvar_value value;
  memset(&value, 0, sizeof value);
  /* The caller owns the buffer for a string result, so text and text_size must be set before
     kolvar_get. A boolean comes back in integer instead, as the second call shows. */
  value.text = text;
  value.text_size = sizeof text;
  CHECK(kolvar_get(control, "RemoteHost", &value) == KOLVAR_OK &&
        value.type == KOLVAR_TYPE_STRING);
  CHECK(kolvar_get(control, "AutoReconnect", &value) == KOLVAR_OK &&
        value.type == KOLVAR_TYPE_BOOLEAN && value.integer == 0);

  /* A method that reads its in-value needs one. */
  CHECK(kolvar_call(control, "ScaleOpen", NULL, NULL) == 449);

  /* A request on a closed link fails with the reason. */
  kolvar_reading reading;
  /* The link was never opened. The next checks differ: an unknown resolution or a NULL control is
     refused as a bad argument. */
  CHECK(kolvar_weigh(control, KOLVAR_RESOLUTION_STANDARD, &reading) != 0);
  CHECK(kolvar_last_error_text()[0] != '\0');
  CHECK(kolvar_weigh(control, 7, &reading) == KOLVAR_E_ARGUMENT);
  CHECK(kolvar_weigh(NULL, 0, &reading) == KOLVAR_E_ARGUMENT);

  kolvar_status status;
  memset(&status, 0, sizeof status);
  status.in_motion = 1;
  /* The call succeeds either way, and the answer is in the text: a reason when zeroing would be
     refused, length 0 when not. The memset leaves in_motion as the only difference between the two
     calls. */
  CHECK(kolvar_zero_refusal(&status, text, sizeof text, &length) == KOLVAR_OK &&
        length > 0);
  status.in_motion = 0;
  CHECK(kolvar_zero_refusal(&status, text, sizeof text, &length) == KOLVAR_OK &&
        length == 0);
  CHECK(kolvar_event_name(KOLVAR_EVENT_REPLY_TIMEOUT, text, sizeof text,
                          &length) == KOLVAR_OK &&
        strcmp(text, "timeout") == 0);

  /* One host, one thread: another thread is refused, and only posts. */
  struct other_thread t = {host, control, 0, 0, 0, 0};
  pthread_t thread;
  CHECK(pthread_create(&thread, NULL, call_from_other_thread, &t) == 0);
  pthread_join(thread, NULL);
  CHECK(t.control_code == KOLVAR_E_WRONG_THREAD);
  CHECK(t.host_code == KOLVAR_E_WRONG_THREAD);
  CHECK(t.destroy_code == KOLVAR_E_WRONG_THREAD);
  int posted = 0;
  CHECK(kolvar_host_post(host, noop, &posted) == KOLVAR_OK);
  /* The posted call runs while the host runs, here for 0.05 seconds, so posted must stay alive
     until then. */
  CHECK(kolvar_host_run_for(host, 0.05) == KOLVAR_OK);
  CHECK(posted == 1);

  /* A host that still has a control refuses to go and stays usable, so the control is destroyed
     first and the host after it. */
  CHECK(kolvar_host_destroy(host) == KOLVAR_E_BUSY);
  CHECK(kolvar_control_destroy(control) == KOLVAR_OK);
  CHECK(kolvar_host_destroy(host) == KOLVAR_OK);
  return check_summary();
}
