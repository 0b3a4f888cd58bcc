/* Reads one weight from a scale on the network and prints it, through the
 * C interface:
 *   weigh 192.0.2.7 10001
 * Build: cc weigh.c -I include -L build/src/capi -lkolvar_c */
#include <stdio.h>
#include <stdlib.h>

#include "kolvar/kolvar_c.h"

/* Creates a host, then a control on it, opens the TCP link named by the two arguments and asks for
   one weighing. The first call that fails is reported through failed(), whose 1 becomes the exit
   status. Once both objects exist, every path reaches the clean-up at the end, which destroys the
   control before its host. */
static int failed(const char* what) {
  fprintf(stderr, "weigh: %s: %s (error %d)\n", what, kolvar_last_error_text(),
          (int)kolvar_last_error_number());
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s HOST PORT\n", argv[0]);
    return 2;
  }
  kolvar_host* host = NULL;
  kolvar_control* scale = NULL;
  if (kolvar_host_create(&host) != KOLVAR_OK) return failed("no host");
  if (kolvar_control_create(host, &scale) != KOLVAR_OK) {
    return failed("no control");
  }
  int status = 0;
  kolvar_reading reading;
  if (kolvar_use_tcp_client(scale, argv[1], atoi(argv[2])) != KOLVAR_OK ||
      kolvar_open(scale) != KOLVAR_OK) {
    status = failed("cannot open the scale");
  } else if (kolvar_weigh(scale, KOLVAR_RESOLUTION_STANDARD, &reading) !=
             KOLVAR_OK) {
    status = failed("no weight");
  } else if (!reading.is_weight) {
    /* An out-of-range load is still a completed reading, so the exit status stays 0. */
    printf("no weight: %s capacity\n",
           reading.status.over_capacity ? "over" : "under");
  } else {
    printf("%g %s%s\n", reading.value, kolvar_units_name(reading.units),
           reading.status.in_motion ? " (in motion)" : "");
  }
  kolvar_control_destroy(scale);
  kolvar_host_destroy(host);
  return status;
}
