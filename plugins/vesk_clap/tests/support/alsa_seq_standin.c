/* A stand-in for the ALSA sequencer, preloaded into a host (qtractor) on a machine that has none
 * (no /dev/snd/seq: containers, CI). It answers the calls that take a sequencer handle as an idle
 * sequencer with no other clients would: the host's MIDI engine opens, makes its ports and queue,
 * and reads no input; what it sends is dropped. The host's MIDI clips still reach the plug-ins on
 * its tracks, which the host feeds itself. Only the host process loads this; calls that take no
 * handle (the info records' accessors) go to the real library. */

#define _GNU_SOURCE
#include <alsa/asoundlib.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

static int standin_handle;
static int standin_pipe[2] = {-1, -1};
static int standin_next_port;

#define HANDLE ((snd_seq_t*)&standin_handle)
#define EXPORT __attribute__((visibility("default")))

EXPORT int snd_seq_open(snd_seq_t** seq, const char* name, int streams, int mode) {
  (void)name, (void)streams, (void)mode;
  if (standin_pipe[0] < 0 && pipe2(standin_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return -errno;
  *seq = HANDLE;
  return 0;
}
EXPORT int snd_seq_close(snd_seq_t* seq) { (void)seq; return 0; }
EXPORT int snd_seq_client_id(snd_seq_t* seq) { (void)seq; return 128; }
EXPORT int snd_seq_set_client_name(snd_seq_t* seq, const char* name) { (void)seq, (void)name; return 0; }
EXPORT int snd_seq_alloc_queue(snd_seq_t* seq) { (void)seq; return 0; }
EXPORT int snd_seq_free_queue(snd_seq_t* seq, int q) { (void)seq, (void)q; return 0; }
EXPORT int snd_seq_control_queue(snd_seq_t* seq, int q, int type, int value, snd_seq_event_t* ev) {
  (void)seq, (void)q, (void)type, (void)value, (void)ev;
  return 0;
}
EXPORT int snd_seq_create_simple_port(snd_seq_t* seq, const char* name, unsigned int caps, unsigned int type) {
  (void)seq, (void)name, (void)caps, (void)type;
  return standin_next_port++;
}
EXPORT int snd_seq_delete_simple_port(snd_seq_t* seq, int port) { (void)seq, (void)port; return 0; }
EXPORT int snd_seq_get_port_info(snd_seq_t* seq, int port, snd_seq_port_info_t* info) {
  (void)seq, (void)port, (void)info;
  return 0;
}
EXPORT int snd_seq_set_port_info(snd_seq_t* seq, int port, snd_seq_port_info_t* info) {
  (void)seq, (void)port, (void)info;
  return 0;
}
EXPORT int snd_seq_get_any_client_info(snd_seq_t* seq, int client, snd_seq_client_info_t* info) {
  (void)seq, (void)client, (void)info;
  return -ENOENT;
}
EXPORT int snd_seq_get_any_port_info(snd_seq_t* seq, int client, int port, snd_seq_port_info_t* info) {
  (void)seq, (void)client, (void)port, (void)info;
  return -ENOENT;
}
EXPORT int snd_seq_query_next_client(snd_seq_t* seq, snd_seq_client_info_t* info) {
  (void)seq, (void)info;
  return -ENOENT;
}
EXPORT int snd_seq_query_next_port(snd_seq_t* seq, snd_seq_port_info_t* info) {
  (void)seq, (void)info;
  return -ENOENT;
}
EXPORT int snd_seq_query_port_subscribers(snd_seq_t* seq, snd_seq_query_subscribe_t* subs) {
  (void)seq, (void)subs;
  return -ENOENT;
}
EXPORT int snd_seq_subscribe_port(snd_seq_t* seq, snd_seq_port_subscribe_t* sub) { (void)seq, (void)sub; return 0; }
EXPORT int snd_seq_unsubscribe_port(snd_seq_t* seq, snd_seq_port_subscribe_t* sub) { (void)seq, (void)sub; return 0; }
/* No queue runs here, so there is no status to read: the host skips its drift check. */
EXPORT int snd_seq_get_queue_status(snd_seq_t* seq, int q, snd_seq_queue_status_t* status) {
  (void)seq, (void)q, (void)status;
  return -EINVAL;
}
EXPORT int snd_seq_get_queue_tempo(snd_seq_t* seq, int q, snd_seq_queue_tempo_t* tempo) {
  (void)seq, (void)q;
  memset(tempo, 0, snd_seq_queue_tempo_sizeof());
  return 0;
}
EXPORT int snd_seq_set_queue_tempo(snd_seq_t* seq, int q, snd_seq_queue_tempo_t* tempo) {
  (void)seq, (void)q, (void)tempo;
  return 0;
}
EXPORT int snd_seq_set_queue_timer(snd_seq_t* seq, int q, snd_seq_queue_timer_t* timer) {
  (void)seq, (void)q, (void)timer;
  return 0;
}
EXPORT int snd_seq_event_output(snd_seq_t* seq, snd_seq_event_t* ev) { (void)seq, (void)ev; return 0; }
EXPORT int snd_seq_event_output_direct(snd_seq_t* seq, snd_seq_event_t* ev) { (void)seq, (void)ev; return 0; }
EXPORT int snd_seq_drain_output(snd_seq_t* seq) { (void)seq; return 0; }
EXPORT int snd_seq_drop_output(snd_seq_t* seq) { (void)seq; return 0; }
EXPORT int snd_seq_drop_input(snd_seq_t* seq) { (void)seq; return 0; }
EXPORT int snd_seq_remove_events(snd_seq_t* seq, snd_seq_remove_events_t* rm) { (void)seq, (void)rm; return 0; }
/* Input: a pipe nobody writes, so a poll on it only ever times out. */
EXPORT int snd_seq_poll_descriptors_count(snd_seq_t* seq, short events) { (void)seq, (void)events; return 1; }
EXPORT int snd_seq_poll_descriptors(snd_seq_t* seq, struct pollfd* pfds, unsigned int space, short events) {
  (void)seq;
  if (space < 1) return 0;
  pfds[0].fd = standin_pipe[0];
  pfds[0].events = events;
  pfds[0].revents = 0;
  return 1;
}
EXPORT int snd_seq_event_input(snd_seq_t* seq, snd_seq_event_t** ev) {
  (void)seq;
  *ev = NULL;
  return -EAGAIN;
}
EXPORT int snd_seq_event_input_pending(snd_seq_t* seq, int fetch) { (void)seq, (void)fetch; return 0; }
