/* The C interface against the simulated scale (kolvar sim, over TCP):
 * readings, refusals, over capacity, events through the foreign-loop
 * descriptor, and a refused connection's number. Usage: sim_test KOLVAR */
#define _POSIX_C_SOURCE 200809L
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "check.h"
#include "kolvar/kolvar_c.h"

struct sim {
  pid_t pid;
  FILE* in;
  FILE* out;
  int port;
};

/* Starts kolvar sim --tcp-server 0 and reads the port it took. */
static int start_sim(const char* kolvar, struct sim* sim) {
  int to_sim[2], from_sim[2];
  if (pipe(to_sim) != 0 || pipe(from_sim) != 0) return -1;
  sim->pid = fork();
  if (sim->pid == 0) {
    dup2(to_sim[0], 0);
    dup2(from_sim[1], 1);
    close(to_sim[1]);
    close(from_sim[0]);
    execl(kolvar, kolvar, "sim", "--tcp-server", "0", "--settle", "0",
          (char*)NULL);
    _exit(127);
  }
  close(to_sim[0]);
  close(from_sim[1]);
  sim->in = fdopen(to_sim[1], "w");
  sim->out = fdopen(from_sim[0], "r");
  char line[256];
  while (fgets(line, sizeof line, sim->out) != NULL) {
    const char* at = strstr(line, "127.0.0.1:");
    if (at != NULL) {
      sim->port = atoi(at + strlen("127.0.0.1:"));
      return 0;
    }
  }
  return -1;
}

/* A command typed at the simulator, and its answer line read. */
static void tell_sim(struct sim* sim, const char* command) {
  fprintf(sim->in, "%s\n", command);
  fflush(sim->in);
  char line[256];
  while (fgets(line, sizeof line, sim->out) != NULL) {
    if (strncmp(line, "scale:", 6) == 0) break;
  }
}

static void stop_sim(struct sim* sim) {
  fprintf(sim->in, "quit\n");
  fclose(sim->in);
  int status = 0;
  waitpid(sim->pid, &status, 0);
  fclose(sim->out);
}

struct events {
  int weights;
  int other;
  double last_value;
};

static void on_event(kolvar_control* control, int16_t code, void* user) {
  struct events* e = (struct events*)user;
  if (code == KOLVAR_EVENT_WEIGHT) {
    kolvar_reading r;
    if (kolvar_last_reading(control, &r) == KOLVAR_OK) e->last_value = r.value;
    ++e->weights;
  } else {
    ++e->other;
  }
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s PATH-TO-KOLVAR\n", argv[0]);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  struct sim sim;
  if (start_sim(argv[1], &sim) != 0) {
    fprintf(stderr, "cannot start %s sim\n", argv[1]);
    return 1;
  }

  kolvar_host* host = NULL;
  kolvar_control* control = NULL;
  CHECK(kolvar_host_create(&host) == KOLVAR_OK);
  CHECK(kolvar_control_create(host, &control) == KOLVAR_OK);
  CHECK(kolvar_use_tcp_client(control, "127.0.0.1", sim.port) == KOLVAR_OK);
  CHECK(kolvar_open(control) == KOLVAR_OK);
  int open = 0;
  CHECK(kolvar_is_open(control, &open) == KOLVAR_OK && open);

  /* A reading (the simulator shows pounds), and the same by name. */
  tell_sim(&sim, "load 2.5");
  kolvar_reading reading;
  CHECK(kolvar_weigh(control, KOLVAR_RESOLUTION_STANDARD, &reading) ==
        KOLVAR_OK);
  CHECK(reading.is_weight && reading.value > 5.4 && reading.value < 5.6);
  CHECK(reading.units == KOLVAR_UNITS_POUNDS);
  CHECK(reading.text_length == strlen(reading.text) && reading.text_length > 0);
  CHECK(reading.time_us > 0);
  kolvar_value weight;
  kolvar_value ok;
  memset(&weight, 0, sizeof weight);
  weight.type = KOLVAR_TYPE_SINGLE;
  CHECK(kolvar_call(control, "GetStdWt", &weight, &ok) == KOLVAR_OK);
  CHECK(ok.type == KOLVAR_TYPE_BOOLEAN && ok.integer != 0);
  CHECK(weight.number > 5.4 && weight.number < 5.6);

  /* A tare is taken; the zero of a loaded, unsettled scale is refused. */
  kolvar_status status;
  CHECK(kolvar_tare(control, &status) == KOLVAR_OK);
  char why[256];
  size_t length = 0;
  CHECK(kolvar_tare_refusal(&status, why, sizeof why, &length) == KOLVAR_OK);
  CHECK(length == 0);
  tell_sim(&sim, "over");
  CHECK(kolvar_zero(control, &status) == KOLVAR_OK);
  CHECK(kolvar_zero_refusal(&status, why, sizeof why, &length) == KOLVAR_OK);
  CHECK(length > 0 && strstr(why, "capacity") != NULL);

  /* Over capacity a reading has no weight. */
  CHECK(kolvar_weigh(control, KOLVAR_RESOLUTION_STANDARD, &reading) ==
        KOLVAR_OK);
  CHECK(!reading.is_weight && reading.status.over_capacity);
  tell_sim(&sim, "remove");

  /* Polling events, delivered through the one descriptor. */
  struct events events = {0, 0, 0};
  CHECK(kolvar_set_event_callback(control, on_event, &events) == KOLVAR_OK);
  CHECK(kolvar_set_notification(control, 1, 0) == KOLVAR_OK);
  CHECK(kolvar_set_updates(control, 1, 10) == KOLVAR_OK);
  int fd = -1;
  CHECK(kolvar_host_event_descriptor(host, &fd) == KOLVAR_OK && fd >= 0);
  for (int pass = 0; pass < 2000 && events.weights < 3; ++pass) {
    struct pollfd p = {fd, POLLIN, 0};
    double seconds = 0;
    CHECK(kolvar_host_seconds_until_due(host, &seconds) == KOLVAR_OK);
    /* The descriptor also wakes for the timers; the wait is a bound. */
    if (poll(&p, 1, 5000) < 0) break;
    CHECK(kolvar_host_run_due(host) == KOLVAR_OK);
  }
  CHECK(events.weights >= 3);
  CHECK(kolvar_set_updates(control, 0, 0) == KOLVAR_OK);

  kolvar_counters counters;
  CHECK(kolvar_read_counters(control, &counters) == KOLVAR_OK);
  CHECK(counters.good_replies >= 6 &&
        counters.requests >= counters.good_replies);

  /* A fault: the scale answers "?" to everything. */
  tell_sim(&sim, "fault question");
  CHECK(kolvar_weigh(control, KOLVAR_RESOLUTION_STANDARD, &reading) != 0);
  CHECK(kolvar_last_error_text()[0] != '\0');
  tell_sim(&sim, "fault none");

  CHECK(kolvar_close(control) == KOLVAR_OK);
  CHECK(kolvar_control_destroy(control) == KOLVAR_OK);
  stop_sim(&sim);

  /* A refused connection: its socket error number and words. */
  CHECK(kolvar_control_create(host, &control) == KOLVAR_OK);
  CHECK(kolvar_use_tcp_client(control, "127.0.0.1", sim.port) == KOLVAR_OK);
  CHECK(kolvar_open(control) == 10061);
  int32_t number = 0;
  CHECK(kolvar_link_error(control, &number, why, sizeof why, &length) ==
        KOLVAR_OK);
  CHECK(number == 10061 && length > 0);
  CHECK(kolvar_control_destroy(control) == KOLVAR_OK);
  CHECK(kolvar_host_destroy(host) == KOLVAR_OK);
  return check_summary();
}
