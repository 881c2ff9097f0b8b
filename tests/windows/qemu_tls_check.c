/*
 * Shows why 32-bit wine is unreliable on these machines, apart from anything
 * the plug-in does: under qemu's i386 user-mode emulator a thread that returns
 * from a signal handler continues with the thread-local storage of the newest
 * thread of the process (the emulator keeps one descriptor table for all
 * threads and reloads %gs from it on the return), so two threads then share
 * errno, allocator caches and the like, and one that uses the storage of a
 * thread that has ended faults.
 *
 * Build and run on an x86_64 machine with qemu-i386 registered for i386 ELF:
 *   gcc -m32 -O1 -pthread -o qemu_tls_check tests/windows/qemu_tls_check.c && ./qemu_tls_check
 * Exit status 0 and "kept" on a sound system, 1 and "lost" under the emulator.
 */
#define _GNU_SOURCE
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static __thread int own = 0;
static volatile sig_atomic_t signalled = 0, newer_started = 0, verdict = 0;

static void OnSignal(int number) {
  (void)number;
  signalled = 1;
}

static void* Waiter(void* argument) {
  (void)argument;
  own = 1;
  while (!signalled) usleep(1000);
  verdict = own == 1 ? 1 : 2;
  for (;;) pause();  /* ending a thread with the wrong storage would fault */
  return NULL;
}

static void* Newer(void* argument) {
  (void)argument;
  own = 2;
  newer_started = 1;
  for (;;) pause();
  return NULL;
}

int main(void) {
  pthread_t waiter, newer;
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = OnSignal;
  sigaction(SIGUSR1, &action, NULL);
  pthread_create(&waiter, NULL, Waiter, NULL);
  usleep(100000);
  pthread_create(&newer, NULL, Newer, NULL);
  while (!newer_started) usleep(1000);
  pthread_kill(waiter, SIGUSR1);
  while (!verdict) usleep(1000);
  printf("qemu_tls_check: the signalled thread %s its own thread-local storage\n", verdict == 1 ? "kept" : "lost");
  fflush(stdout);
  _exit(verdict == 1 ? 0 : 1);
}
