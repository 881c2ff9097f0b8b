/*
 * WinHost: loads CircuitcastPlugin.dll the way the simulator does and drives it
 * through nothing but the four exports and the slots of its objects' virtual
 * tables: read the table pointer, call slot k. It shares no header with the
 * plug-in, so a slot, calling convention or record offset that the plug-in gets
 * wrong shows here as a wrong answer or a crash.
 *
 * Written in plain C, as a host compiled by another compiler sees the plug-in.
 * Built for x86_64 (run under wine64 by run_wine_test.py) and for i686 (kept for
 * a run under 32-bit wine by hand).
 *
 * Usage: WinHost DLL STOP [SECONDS]
 *        WinHost DLL cycles COUNT PORT
 *        WinHost DLL stuck PORT
 *   DLL      path of CircuitcastPlugin.dll
 *   STOP     "shutdown": game shut-down, then a destroy request (which must do
 *            nothing); "destroy": a destroy request only; "none": neither, so
 *            the library is freed while its server still runs
 *   SECONDS  how long at most to deliver scoring reports (default 60)
 *   cycles   COUNT times: load, start-up, a report, a viewer served its
 *            handshake on PORT and still connected at the game shut-down,
 *            destroy request, unload; every shut-down within the bound, and the
 *            slowest calls printed
 *        WinHost DLL race SESSIONS SECONDS TRACK
 *   race     SESSIONS times: load, start-up, a session of 20 cars with a report
 *            every 0.5 s for at most SECONDS (or until WinHost.stop appears,
 *            which the host then deletes), shut-down, destroy request, unload.
 *            The calls come as from a host built by another compiler: on
 *            32-bit the stack is 4-byte but not 16-byte aligned at each call
 *            and the x87 unit computes at 24-bit precision; every report
 *            lives in pages allocated for it and freed right after the call,
 *            with a results stream every few reports. TRACK is the track's
 *            name in the reports. Prints "WinHost: session N ended" after each.
 *   stuck    run with the plug-in's test hooks "end-listener,block-connection=MS":
 *            the listener on PORT is restarted by its watchdog, a viewer is
 *            accepted but its connection thread stays blocked; the shut-down
 *            returns within the bound all the same, the library stays loaded
 *            after the unload, and the blocked thread ends on its own later
 * Works in the current directory, which stands for the simulator's: there the
 * plug-in finds its settings file, writes its log and searches the tracks. The
 * reports go on, five a second, until a file "WinHost.stop" appears there.
 * Exit status 0 when every check passed, 1 otherwise.
 */
#include <winsock2.h>
#include <windows.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The host's member-call convention: `this` in ECX and the callee pops the
 * arguments on 32-bit Windows; 64-bit Windows has only one convention. */
#if defined(__i386__)
#define HOSTCALL __attribute__((thiscall))
/* GCC names the convention a C++ one but applies it to C function types too. */
#pragma GCC diagnostic ignored "-Wattributes"
#else
#define HOSTCALL
#endif

#define TRACK_NAME "Circuitcast Park"
#define VEHICLES 3
#define STOP_FILE "WinHost.stop"
/* The plug-in's bound on a stop is 2 s; wine on a loaded machine gets room. */
#define STOP_LIMIT_MS 4000.0

/* ---------------------------------------------------------------- checks */

static int g_failures = 0;

static void Fail(const char* what) {
  fprintf(stderr, "WinHost: FAILED: %s\n", what);
  ++g_failures;
}

static void Check(int ok, const char* what) {
  if (!ok) Fail(what);
}

static void CheckText(const char* got, const char* want, const char* what) {
  if (!got || strcmp(got, want) != 0) {
    fprintf(stderr, "WinHost: FAILED: %s: got \"%s\", want \"%s\"\n", what, got ? got : "(null)", want);
    ++g_failures;
  }
}

/* ------------------------------------------------------------ the tables */

typedef void* (HOSTCALL* SlotDestroy)(void* self, unsigned flags);
typedef void (HOSTCALL* SlotVoid)(void* self);
typedef unsigned char (HOSTCALL* SlotBool)(void* self);
typedef void* (HOSTCALL* SlotPointer)(void* self);
typedef int32_t (HOSTCALL* SlotInt)(void* self);
typedef unsigned (HOSTCALL* SlotUnsigned)(void* self);
typedef const char* (HOSTCALL* SlotText)(void* self);
typedef void* (HOSTCALL* SlotByName)(void* self, const char* name);
typedef void* (HOSTCALL* SlotByIndex)(void* self, int32_t index);
typedef void (HOSTCALL* SlotRecord)(void* self, const void* record);
typedef unsigned char (HOSTCALL* SlotRecordBool)(void* self, void* record);
typedef void (HOSTCALL* SlotFloat)(void* self, float value);
typedef unsigned char (HOSTCALL* SlotControl)(void* self, const char* name, float* value);
typedef unsigned char (HOSTCALL* SlotFloatOut)(void* self, float* value);

/* Entry k of the object's virtual table, to be cast to the slot's type. */
typedef void (*AnyFunction)(void);
static AnyFunction Slot(void* object, int k) { return (*(AnyFunction**)object)[k]; }

/* Plug-in object slots (the host's interface, in its order). */
enum {
  kDestructor = 0,
  kDestroyRequest = 1,
  kGetInfo = 2,
  kPropertyCount = 3,
  kPropertyByName = 4,
  kPropertyByIndex = 5,
  kGameStartup = 6,
  kGameShutdown = 7,
  kEnterRealtime = 8,
  kExitRealtime = 9,
  kWantsTelemetry = 10,
  kTelemetryV1 = 11,
  kWantsGraphics = 12,
  kGraphicsV1 = 13,
  kHasHardwareInputs = 14,
  kHardwareUpdate = 15,
  kEnableHardware = 16,
  kDisableHardware = 17,
  kHardwareControl = 18,
  kForceFeedback = 19,
  kWantsScoring = 20,
  kScoringV1 = 21,
  kSessionStarted = 22,
  kSessionEnded = 23,
  kTelemetryV2 = 24,
  kGraphicsV2 = 25,
  kScoringV2 = 26,
  kCommentary = 27
};

/* Info object slots. */
enum { kInfoDestructor = 0, kInfoName, kInfoFullName, kInfoDescription, kInfoType, kInfoSubType, kInfoVersion,
       kInfoCreate };

/* ------------------------------------------------------ scoring records */

/* The scoring report as the host lays it out for this target: no padding but
 * what the pointers' alignment asks for (none on 32-bit: 492 bytes). */
#define PTR_SIZE ((size_t)sizeof(void*))
#define ALIGN_PTR(x) (((x) + PTR_SIZE - 1) / PTR_SIZE * PTR_SIZE)
#define OFF_TRACK_NAME 0
#define OFF_SESSION 64
#define OFF_CURRENT_TIME 68
#define OFF_END_TIME 72
#define OFF_MAX_LAPS 76
#define OFF_LAP_DISTANCE 80
#define OFF_RESULTS ALIGN_PTR(84)
#define OFF_VEHICLE_COUNT (OFF_RESULTS + PTR_SIZE)
#define OFF_STATE (OFF_VEHICLE_COUNT + 4)
#define STATE_SIZE 396
#define OFF_VEHICLES ALIGN_PTR(OFF_STATE + STATE_SIZE)
#define REPORT_SIZE (OFF_VEHICLES + PTR_SIZE)
#define VEHICLE_SIZE 428

_Static_assert(PTR_SIZE != 4 || (OFF_RESULTS == 84 && OFF_STATE == 92 && OFF_VEHICLES == 488 && REPORT_SIZE == 492),
               "the 32-bit report is the host's 492-byte record");

static void PutBytes(uint8_t* record, size_t offset, const void* value, size_t size) {
  memcpy(record + offset, value, size);
}
static void PutF32(uint8_t* r, size_t offset, float value) { PutBytes(r, offset, &value, 4); }
static void PutI32(uint8_t* r, size_t offset, int32_t value) { PutBytes(r, offset, &value, 4); }
static void PutI16(uint8_t* r, size_t offset, int16_t value) { PutBytes(r, offset, &value, 2); }
static void PutU8(uint8_t* r, size_t offset, uint8_t value) { r[offset] = value; }
static void PutPointer(uint8_t* r, size_t offset, const void* value) { PutBytes(r, offset, &value, PTR_SIZE); }
static void PutVector(uint8_t* r, size_t offset, float x, float y, float z) {
  PutF32(r, offset, x);
  PutF32(r, offset + 4, y);
  PutF32(r, offset + 8, z);
}
static void PutText(uint8_t* r, size_t offset, size_t size, const char* text) {
  memset(r + offset, 0, size);
  memcpy(r + offset, text, strlen(text) < size ? strlen(text) : size - 1);
}

/* One vehicle, each field at its own offset. The values the capture passes on
 * are told apart by vehicle; the fields it must not read hold 777 or text that
 * would show if an offset slipped onto them. run_wine_test.py expects exactly
 * these values. */
static void FillVehicle(uint8_t* v, int i) {
  char text[32];
  const float heading = 0.5f * (float)i;
  memset(v, 0, VEHICLE_SIZE);
  snprintf(text, sizeof text, "WinHost Driver %d", i);
  PutText(v, 0, 32, text);
  PutText(v, 32, 64, "Decoy Vehicle");
  PutI16(v, 96, (int16_t)(3 + i));                   /* laps completed */
  PutU8(v, 98, (uint8_t)((i + 1) % 3));              /* sector: 1, 2, 0 */
  PutU8(v, 99, (uint8_t)(i == 2 ? 1 : 0));           /* finish status */
  PutF32(v, 100, 100.5f + 10.0f * (float)i);         /* lap distance */
  PutF32(v, 104, 777.0f);                            /* path lateral */
  PutF32(v, 108, 777.0f);                            /* track edge */
  PutF32(v, 112, 777.0f);                            /* best sector 1 */
  PutF32(v, 116, 777.0f);                            /* best sector 2 */
  PutF32(v, 120, 90.25f + (float)i);                 /* best lap time */
  PutF32(v, 124, 30.5f + (float)i);                  /* last lap's sector 1 */
  PutF32(v, 128, 61.25f + (float)i);                 /* last lap's sector 2 */
  PutF32(v, 132, 92.5f + (float)i);                  /* last lap time */
  PutF32(v, 136, 31.75f + (float)i);                 /* current sector 1 */
  PutF32(v, 140, 63.5f + (float)i);                  /* current sector 2 */
  PutI16(v, 144, 777);                               /* pit stops */
  PutI16(v, 146, 777);                               /* penalties */
  PutU8(v, 148, (uint8_t)(i == 0));                  /* is player */
  PutU8(v, 149, (uint8_t)i);                         /* controller: 0, 1, 2 */
  PutU8(v, 150, (uint8_t)(i == 2));                  /* in pits */
  PutU8(v, 151, (uint8_t)(i + 1));                   /* place */
  PutText(v, 152, 32, "Decoy Class");
  PutF32(v, 184, 777.0f);                            /* time behind next */
  PutI32(v, 188, 777);                               /* laps behind next */
  PutF32(v, 192, 1.5f * (float)i);                   /* time behind leader */
  PutI32(v, 196, 777);                               /* laps behind leader */
  PutF32(v, 200, 777.0f);                            /* lap start time */
  PutVector(v, 204, 100.0f + (float)i, 2.0f, -50.0f - (float)i); /* world position */
  PutVector(v, 216, 777.0f, 777.0f, 777.0f);         /* local velocity */
  PutVector(v, 228, 777.0f, 777.0f, 777.0f);         /* local acceleration */
  /* Orientation rows: the heading is atan2(row 2's x, row 0's x). */
  PutVector(v, 240, cosf(heading), 0.0f, -sinf(heading));
  PutVector(v, 252, 0.0f, 1.0f, 0.0f);
  PutVector(v, 264, sinf(heading), 0.0f, cosf(heading));
  PutVector(v, 276, 777.0f, 777.0f, 777.0f);         /* local rotation */
  PutVector(v, 288, 777.0f, 777.0f, 777.0f);         /* local rotation acceleration */
  /* 128 expansion bytes at 300 stay zero. */
}

static void FillReport(uint8_t* r, const uint8_t* vehicles, float currentTime) {
  uint8_t* state = r + OFF_STATE;
  memset(r, 0, REPORT_SIZE);
  PutText(r, OFF_TRACK_NAME, 64, TRACK_NAME);
  PutI32(r, OFF_SESSION, 10);
  PutF32(r, OFF_CURRENT_TIME, currentTime);
  PutF32(r, OFF_END_TIME, 3600.0f);
  PutI32(r, OFF_MAX_LAPS, 12);
  PutF32(r, OFF_LAP_DISTANCE, 4321.5f);
  PutPointer(r, OFF_RESULTS, NULL);
  PutI32(r, OFF_VEHICLE_COUNT, VEHICLES);
  /* Session state: game phase, flags, lights, player, weather. */
  PutU8(state, 0, 5);
  PutU8(state, 1, 0);
  PutU8(state, 5, 0);
  PutU8(state, 6, 5);
  PutU8(state, 7, 1);
  PutText(state, 8, 32, "Decoy Player");
  PutText(state, 40, 64, "DecoyPlayer");
  PutF32(state, 104, 0.25f);
  PutF32(state, 108, 0.0f);
  PutF32(state, 112, 21.0f);
  PutF32(state, 116, 30.0f);
  PutVector(state, 120, 1.0f, 0.0f, 2.0f);
  PutPointer(r, OFF_VEHICLES, vehicles);
}

/* ------------------------------------------------------------------ host */

typedef const char* (__cdecl* GetNameExport)(void);
typedef unsigned (__cdecl* GetUnsignedExport)(void);
typedef void* (__cdecl* GetInfoExport)(unsigned index);

static int StopFileExists(void) { return GetFileAttributesA(STOP_FILE) != INVALID_FILE_ATTRIBUTES; }

static void CheckInfoObject(void* info) {
  CheckText(((SlotText)Slot(info, kInfoName))(info), "CircuitcastPlugin", "info slot 1 (name)");
  CheckText(((SlotText)Slot(info, kInfoFullName))(info), "CircuitcastPlugin - 2007.09.18 - CircuitcastPlugin",
            "info slot 2 (full name)");
  CheckText(((SlotText)Slot(info, kInfoDescription))(info), "Circuitcast Server Plugin", "info slot 3 (description)");
  Check(((SlotUnsigned)Slot(info, kInfoType))(info) == 9, "info slot 4 (type) is 9");
  CheckText(((SlotText)Slot(info, kInfoSubType))(info), "Internals", "info slot 5 (subtype)");
  Check(((SlotUnsigned)Slot(info, kInfoVersion))(info) == 3, "info slot 6 (version) is 3");
}

/* The queries and the calls the plug-in ignores, each through its slot. */
static void CheckQuietSlots(void* plugin, void* info) {
  uint8_t dummy[1024];
  float value = 0.25f;
  memset(dummy, 0, sizeof dummy);
  Check(((SlotPointer)Slot(plugin, kGetInfo))(plugin) == info, "slot 2 returns the info object");
  Check(((SlotInt)Slot(plugin, kPropertyCount))(plugin) == 0, "slot 3: no properties");
  Check(((SlotByName)Slot(plugin, kPropertyByName))(plugin, "Port") == NULL, "slot 4: no property by name");
  Check(((SlotByIndex)Slot(plugin, kPropertyByIndex))(plugin, 0) == NULL, "slot 5: no property by index");
  Check(((SlotBool)Slot(plugin, kWantsTelemetry))(plugin) == 0, "slot 10: no telemetry wanted");
  Check(((SlotBool)Slot(plugin, kWantsGraphics))(plugin) == 0, "slot 12: no graphics wanted");
  Check(((SlotBool)Slot(plugin, kHasHardwareInputs))(plugin) == 0, "slot 14: no hardware inputs");
  Check(((SlotControl)Slot(plugin, kHardwareControl))(plugin, "Throttle", &value) == 0,
        "slot 18: no hardware control");
  Check(((SlotFloatOut)Slot(plugin, kForceFeedback))(plugin, &value) == 0, "slot 19: no force feedback");
  Check(value == 0.25f, "slots 18 and 19 leave the value");
  Check(((SlotBool)Slot(plugin, kWantsScoring))(plugin) == 1, "slot 20: scoring wanted");
  Check(((SlotRecordBool)Slot(plugin, kCommentary))(plugin, dummy) == 0, "slot 27: no commentary");
  ((SlotVoid)Slot(plugin, kEnableHardware))(plugin);
  ((SlotVoid)Slot(plugin, kDisableHardware))(plugin);
}

/* One frame of the simulator: every per-frame call, the scoring report among them. */
static void DeliverFrame(void* plugin, const uint8_t* report, const uint8_t* dummy) {
  ((SlotFloat)Slot(plugin, kHardwareUpdate))(plugin, 0.2f);
  ((SlotRecord)Slot(plugin, kTelemetryV1))(plugin, dummy);
  ((SlotRecord)Slot(plugin, kTelemetryV2))(plugin, dummy);
  ((SlotRecord)Slot(plugin, kGraphicsV1))(plugin, dummy);
  ((SlotRecord)Slot(plugin, kGraphicsV2))(plugin, dummy);
  ((SlotRecord)Slot(plugin, kScoringV1))(plugin, dummy);
  ((SlotRecord)Slot(plugin, kScoringV2))(plugin, report);
}

/* ------------------------------------------------ cycles and stuck threads */

static double g_frequency = 0.0;

static double NowMs(void) {
  LARGE_INTEGER count;
  if (g_frequency == 0.0) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    g_frequency = (double)frequency.QuadPart;
  }
  QueryPerformanceCounter(&count);
  return 1000.0 * (double)count.QuadPart / g_frequency;
}

/* The slowest of each host call over a run, milliseconds. */
typedef struct {
  double startup, sessionStarted, scoring, sessionEnded, shutdown;
} Slowest;

static void Keep(double* slowest, double started) {
  const double took = NowMs() - started;
  if (took > *slowest) *slowest = took;
}

/* The loaded library and its plug-in object. */
typedef struct {
  HMODULE library;
  void* info;
  void* plugin;
} Loaded;

static int LoadPlugin(const char* path, Loaded* loaded) {
  GetInfoExport getInfo;
  loaded->library = LoadLibraryA(path);
  if (!loaded->library) {
    fprintf(stderr, "WinHost: cannot load %s (error %lu)\n", path, (unsigned long)GetLastError());
    return 0;
  }
  getInfo = (GetInfoExport)(void (*)(void))GetProcAddress(loaded->library, "GetPluginObjectInfo");
  loaded->info = getInfo ? getInfo(0) : NULL;
  loaded->plugin = loaded->info ? ((SlotPointer)Slot(loaded->info, kInfoCreate))(loaded->info) : NULL;
  if (!loaded->plugin) {
    Fail("no plug-in object");
    FreeLibrary(loaded->library);
    return 0;
  }
  return 1;
}

static void UnloadPlugin(Loaded* loaded) {
  ((SlotVoid)Slot(loaded->plugin, kDestroyRequest))(loaded->plugin);
  ((SlotDestroy)Slot(loaded->plugin, kDestructor))(loaded->plugin, 1);
  if (!FreeLibrary(loaded->library)) Fail("FreeLibrary");
}

/* A viewer on loopback; INVALID_SOCKET when none could connect within 10 s. */
static SOCKET ConnectViewer(int port) {
  const double until = NowMs() + 10000.0;
  struct sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons((u_short)port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  while (NowMs() < until) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const DWORD receiveLimitMs = 10000; /* no receive of the checks waits for ever */
    if (s != INVALID_SOCKET) setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, (const char*)&receiveLimitMs, sizeof receiveLimitMs);
    if (s != INVALID_SOCKET && connect(s, (struct sockaddr*)&address, sizeof address) == 0) return s;
    if (s != INVALID_SOCKET) closesocket(s);
    Sleep(20);
  }
  return INVALID_SOCKET;
}

static int SendHandshake(SOCKET s) {
  /* length 8, type 0 (HandshakeInfo), protocol version 1 */
  static const char request[8] = {8, 0, 0, 0, 1, 0, 0, 0};
  return send(s, request, sizeof request, 0) == sizeof request;
}

/* Waits at most `ms` for the whole 8-byte handshake reply; its result byte, or -1. */
static int ReadHandshake(SOCKET s, int ms) {
  unsigned char reply[8];
  int got = 0;
  const double until = NowMs() + ms;
  while (got < 8) {
    fd_set set;
    struct timeval wait = {0, 50000};
    int n;
    if (NowMs() > until) return -1;
    FD_ZERO(&set);
    FD_SET(s, &set);
    if (select(0, &set, NULL, NULL, &wait) <= 0) continue;
    n = recv(s, (char*)reply + got, 8 - got, 0);
    if (n <= 0) return -1;
    got += n;
  }
  return reply[0] == 8 && reply[1] == 0 && reply[2] == 0 ? reply[6] : -1;
}

/* Closes with a reset: neither side keeps the port in TIME_WAIT for the next cycle. */
static void ResetViewer(SOCKET s) {
  struct linger abort = {1, 0};
  setsockopt(s, SOL_SOCKET, SO_LINGER, (const char*)&abort, sizeof abort);
  closesocket(s);
}

static int LogHas(int port, const char* text) {
  char name[64], buffer[65536];
  size_t n;
  FILE* file;
  snprintf(name, sizeof name, "CircuitcastPlugin_%d.log", port);
  file = fopen(name, "rb");
  if (!file) return 0;
  n = fread(buffer, 1, sizeof buffer - 1, file);
  fclose(file);
  buffer[n] = '\0';
  return strstr(buffer, text) != NULL;
}

static int WaitForLog(int port, const char* text, int ms) {
  const double until = NowMs() + ms;
  while (!LogHas(port, text)) {
    if (NowMs() > until) return 0;
    Sleep(20);
  }
  return 1;
}

static int RunCycles(const char* dllPath, int count, int port) {
  uint8_t report[REPORT_SIZE];
  uint8_t vehicles[VEHICLES * VEHICLE_SIZE];
  Slowest slowest = {0, 0, 0, 0, 0};
  int cycle, i;
  for (i = 0; i < VEHICLES; ++i) FillVehicle(vehicles + i * VEHICLE_SIZE, i);
  for (cycle = 1; cycle <= count && g_failures == 0; ++cycle) {
    Loaded loaded;
    SOCKET viewer;
    double started;
    char ended;
    if (!LoadPlugin(dllPath, &loaded)) return 1;
    started = NowMs();
    ((SlotVoid)Slot(loaded.plugin, kGameStartup))(loaded.plugin);
    Keep(&slowest.startup, started);
    started = NowMs();
    ((SlotVoid)Slot(loaded.plugin, kSessionStarted))(loaded.plugin);
    Keep(&slowest.sessionStarted, started);
    FillReport(report, vehicles, 100.0f + (float)cycle);
    started = NowMs();
    ((SlotRecord)Slot(loaded.plugin, kScoringV2))(loaded.plugin, report);
    Keep(&slowest.scoring, started);

    viewer = ConnectViewer(port);
    if (viewer == INVALID_SOCKET) {
      fprintf(stderr, "WinHost: FAILED: cycle %d: no connection to port %d\n", cycle, port);
      ++g_failures;
    } else if (!SendHandshake(viewer) || ReadHandshake(viewer, 10000) != 0) {
      fprintf(stderr, "WinHost: FAILED: cycle %d: the listener did not answer the handshake\n", cycle);
      ++g_failures;
    }
    started = NowMs();
    ((SlotVoid)Slot(loaded.plugin, kSessionEnded))(loaded.plugin);
    Keep(&slowest.sessionEnded, started);
    started = NowMs();
    ((SlotVoid)Slot(loaded.plugin, kGameShutdown))(loaded.plugin);
    Keep(&slowest.shutdown, started);
    UnloadPlugin(&loaded);
    if (GetModuleHandleA("CircuitcastPlugin.dll") != NULL) {
      fprintf(stderr, "WinHost: FAILED: cycle %d: library still loaded after the stop\n", cycle);
      ++g_failures;
    }
    if (viewer != INVALID_SOCKET) {
      /* The stop let the viewer go: its receive ends. */
      if (recv(viewer, &ended, 1, 0) > 0) {
        fprintf(stderr, "WinHost: FAILED: cycle %d: the viewer was not let go\n", cycle);
        ++g_failures;
      }
      ResetViewer(viewer);
    }
  }
  printf("WinHost: %d cycles; slowest calls (ms): startup %.2f, session started %.3f, scoring %.3f, "
         "session ended %.3f, shutdown %.2f\n",
         cycle - 1, slowest.startup, slowest.sessionStarted, slowest.scoring, slowest.sessionEnded,
         slowest.shutdown);
  Check(slowest.shutdown < STOP_LIMIT_MS, "every shut-down within the bound");
  if (g_failures > 0) return 1;
  printf("WinHost: all checks passed (cycles)\n");
  return 0;
}

static int RunStuck(const char* dllPath, int port) {
  uint8_t report[REPORT_SIZE];
  uint8_t vehicles[VEHICLES * VEHICLE_SIZE];
  char restarted[128];
  Loaded loaded;
  SOCKET viewer;
  double started, took;
  int i;
  for (i = 0; i < VEHICLES; ++i) FillVehicle(vehicles + i * VEHICLE_SIZE, i);
  if (!LoadPlugin(dllPath, &loaded)) return 1;
  ((SlotVoid)Slot(loaded.plugin, kGameStartup))(loaded.plugin);
  FillReport(report, vehicles, 100.0f);
  ((SlotRecord)Slot(loaded.plugin, kScoringV2))(loaded.plugin, report);

  /* The first accept loop ended at once; its watchdog puts a new one on the port. */
  /* Log lines are searched without their line end: the log is a Windows text file. */
  snprintf(restarted, sizeof restarted, "Listening on port %d again.", port);
  Check(WaitForLog(port, restarted, 30000), "the watchdog restarted the listener");
  viewer = ConnectViewer(port);
  Check(viewer != INVALID_SOCKET && SendHandshake(viewer), "a viewer connects to the new listener");
  Check(WaitForLog(port, "Accepted connection from 127.0.0.1.", 10000), "the viewer is accepted");

  started = NowMs();
  ((SlotVoid)Slot(loaded.plugin, kGameShutdown))(loaded.plugin);
  took = NowMs() - started;
  printf("WinHost: shut-down with a blocked connection thread took %.0f ms\n", took);
  Check(took < STOP_LIMIT_MS, "the shut-down returned within the bound");
  Check(LogHas(port, "ERROR: Thread 'connection from 127.0.0.1' has not ended 2000 ms after the stop"),
        "the blocked thread is named in the log");
  UnloadPlugin(&loaded);
  Check(GetModuleHandleA("CircuitcastPlugin.dll") != NULL, "the library stays loaded for the blocked thread");
  Check(WaitForLog(port, "Connection closed by client (127.0.0.1).", 30000),
        "the blocked thread ends on its own later");
  if (viewer != INVALID_SOCKET) ResetViewer(viewer);
  if (g_failures > 0) return 1;
  printf("WinHost: all checks passed (stuck)\n");
  return 0;
}

/* ------------------------------------------------------------------ race */

#define RACE_CARS 20
#define RACE_PERIOD_MS 500

#if defined(__i386__)
/* Calls a slot with ESP at the call `skew` (4, 8 or 12) bytes past a 16-byte
 * boundary, as a host that only keeps the 4-byte alignment of the 32-bit
 * Windows convention does; the plug-in must not assume more. `this` goes in
 * ECX and the callee pops its one stack argument (thiscall). */
static unsigned SkewedCall0(AnyFunction fn, void* self, unsigned skew) {
  unsigned pad = (16u - skew % 16u) % 16u;
  uintptr_t eax = (uintptr_t)fn;
  void* ecx = self;
  __asm__ volatile(
      "movl %%esp, %%edi\n\t"
      "andl $-16, %%esp\n\t"
      "subl %%esi, %%esp\n\t"
      "call *%%eax\n\t"
      "movl %%edi, %%esp"
      : "+a"(eax), "+c"(ecx), "+S"(pad)
      :
      : "edi", "edx", "memory", "cc");
  return (unsigned)(eax & 0xffu);
}

static unsigned SkewedCall1(AnyFunction fn, void* self, const void* argument, unsigned skew) {
  unsigned pad = (16u - (skew + 4u) % 16u) % 16u;
  uintptr_t eax = (uintptr_t)fn;
  void* ecx = self;
  const void* edx = argument;
  __asm__ volatile(
      "movl %%esp, %%edi\n\t"
      "andl $-16, %%esp\n\t"
      "subl %%esi, %%esp\n\t"
      "pushl %%edx\n\t"
      "call *%%eax\n\t"
      "movl %%edi, %%esp"
      : "+a"(eax), "+c"(ecx), "+S"(pad), "+d"(edx)
      :
      : "edi", "memory", "cc");
  return (unsigned)(eax & 0xffu);
}

/* Direct3D 9 leaves the x87 unit at 24-bit precision on the thread it created
 * the device on, which is the thread that calls the plug-in. */
static void SetX87SinglePrecision(void) {
  unsigned short control;
  __asm__ volatile("fnstcw %0" : "=m"(control));
  control = (unsigned short)(control & ~0x0300u);
  __asm__ volatile("fldcw %0" : : "m"(control));
}
#else
/* 64-bit Windows has one calling convention and keeps its stack aligned. */
static unsigned SkewedCall0(AnyFunction fn, void* self, unsigned skew) {
  (void)skew;
  ((SlotVoid)fn)(self);
  return 0;
}
static unsigned SkewedCall1(AnyFunction fn, void* self, const void* argument, unsigned skew) {
  (void)skew;
  ((SlotRecord)fn)(self, argument);
  return 0;
}
static void SetX87SinglePrecision(void) {}
#endif

static unsigned g_skew = 0;
static unsigned NextSkew(void) {
  g_skew = g_skew % 3u + 1u;
  return 4u * g_skew;
}
static void RaceCall0(void* plugin, int slot) { SkewedCall0(Slot(plugin, slot), plugin, NextSkew()); }
static void RaceCall1(void* plugin, int slot, const void* argument) {
  SkewedCall1(Slot(plugin, slot), plugin, argument, NextSkew());
}

/* Car i of the race `t` seconds in: round a 300 m circle, the field spread out. */
static void FillRaceVehicle(uint8_t* v, int i, float t) {
  char text[32];
  const float lapLength = 1885.0f;
  const float distance = fmodf(40.0f * t + (float)(RACE_CARS - i) * 60.0f, lapLength);
  const float angle = distance / 300.0f;
  memset(v, 0, VEHICLE_SIZE);
  snprintf(text, sizeof text, "Race Driver %02d", i + 1);
  PutText(v, 0, 32, text);
  PutText(v, 32, 64, "Race Vehicle");
  PutI16(v, 96, (int16_t)((40.0f * t) / lapLength));
  PutU8(v, 98, (uint8_t)(1 + (int)(3.0f * distance / lapLength) % 3));
  PutF32(v, 100, distance);
  PutF32(v, 120, 47.0f + 0.1f * (float)i);
  PutF32(v, 132, 48.0f + 0.1f * (float)i);
  PutU8(v, 149, (uint8_t)(i == 0 ? 0 : 1));
  PutU8(v, 151, (uint8_t)(i + 1));
  PutText(v, 152, 32, i % 2 ? "GT" : "Proto");
  PutF32(v, 192, 1.5f * (float)i);
  PutVector(v, 204, 300.0f * cosf(angle), 0.0f, 300.0f * sinf(angle));
  PutVector(v, 240, cosf(angle), 0.0f, -sinf(angle));
  PutVector(v, 252, 0.0f, 1.0f, 0.0f);
  PutVector(v, 264, sinf(angle), 0.0f, cosf(angle));
}

/* One report in pages of its own, freed by the caller after the call, so a
 * plug-in that keeps a pointer into it faults at once. */
static uint8_t* NewRaceReport(const char* track, float t, int frame) {
  const size_t textOffset = REPORT_SIZE + RACE_CARS * VEHICLE_SIZE;
  uint8_t* block = (uint8_t*)VirtualAlloc(NULL, textOffset + 256, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  uint8_t* vehicles;
  int i;
  if (!block) return NULL;
  vehicles = block + REPORT_SIZE;
  for (i = 0; i < RACE_CARS; ++i) FillRaceVehicle(vehicles + i * VEHICLE_SIZE, i, t);
  FillReport(block, vehicles, t);
  PutText(block, OFF_TRACK_NAME, 64, track);
  PutI32(block, OFF_SESSION, 7);
  PutI32(block, OFF_VEHICLE_COUNT, RACE_CARS);
  if (frame % 4 == 3) {
    char* text = (char*)block + textOffset;
    snprintf(text, 256, "Race Driver %02d pitting\nRace Driver %02d fastest lap\n", frame % RACE_CARS + 1,
             (frame + 7) % RACE_CARS + 1);
    PutPointer(block, OFF_RESULTS, text);
  }
  return block;
}

static int RunRace(const char* dllPath, int sessions, double seconds, const char* track) {
  uint8_t dummy[4096];
  int session;
  memset(dummy, 0, sizeof dummy);
  SetX87SinglePrecision();
  for (session = 1; session <= sessions && g_failures == 0; ++session) {
    Loaded loaded;
    DWORD started;
    int frames = 0;
    if (!LoadPlugin(dllPath, &loaded)) return 1;
    RaceCall0(loaded.plugin, kGameStartup);
    RaceCall0(loaded.plugin, kSessionStarted);
    RaceCall0(loaded.plugin, kEnterRealtime);
    printf("WinHost: session %d started\n", session);
    started = GetTickCount();
    for (;;) {
      uint8_t* report = NewRaceReport(track, 0.5f * (float)frames, frames);
      if (!report) {
        Fail("no pages for a report");
        break;
      }
      RaceCall1(loaded.plugin, kTelemetryV2, dummy);
      RaceCall1(loaded.plugin, kScoringV2, report);
      VirtualFree(report, 0, MEM_RELEASE);
      ++frames;
      if (StopFileExists()) {
        DeleteFileA(STOP_FILE);
        break;
      }
      if ((double)(GetTickCount() - started) > seconds * 1000.0) break;
      Sleep(RACE_PERIOD_MS);
    }
    RaceCall0(loaded.plugin, kExitRealtime);
    RaceCall0(loaded.plugin, kSessionEnded);
    RaceCall0(loaded.plugin, kGameShutdown);
    RaceCall0(loaded.plugin, kDestroyRequest);
    ((SlotDestroy)Slot(loaded.plugin, kDestructor))(loaded.plugin, 1);
    if (!FreeLibrary(loaded.library)) Fail("FreeLibrary");
    printf("WinHost: session %d ended after %d reports\n", session, frames);
  }
  if (g_failures > 0) return 1;
  printf("WinHost: all checks passed (race, %d sessions)\n", sessions);
  return 0;
}

int main(int argc, char** argv) {
  const char* dllPath;
  const char* stop;
  double seconds = 60.0;
  HMODULE library;
  GetNameExport getName;
  GetUnsignedExport getVersion, getCount;
  GetInfoExport getInfo;
  void* info;
  void* plugin;
  uint8_t report[REPORT_SIZE];
  uint8_t vehicles[VEHICLES * VEHICLE_SIZE];
  uint8_t dummy[4096];
  DWORD started;
  int frames = 0, i;

  setvbuf(stdout, NULL, _IONBF, 0);
  if (argc >= 3 && (strcmp(argv[2], "cycles") == 0 || strcmp(argv[2], "stuck") == 0)) {
    WSADATA data;
    const int cycles = strcmp(argv[2], "cycles") == 0;
    if (argc < (cycles ? 5 : 4) || WSAStartup(MAKEWORD(2, 2), &data) != 0) {
      fprintf(stderr, "usage: WinHost DLL cycles COUNT PORT | WinHost DLL stuck PORT\n");
      return 1;
    }
    return cycles ? RunCycles(argv[1], atoi(argv[3]), atoi(argv[4])) : RunStuck(argv[1], atoi(argv[3]));
  }
  if (argc >= 3 && strcmp(argv[2], "race") == 0) {
    if (argc < 6) {
      fprintf(stderr, "usage: WinHost DLL race SESSIONS SECONDS TRACK\n");
      return 1;
    }
    return RunRace(argv[1], atoi(argv[3]), atof(argv[4]), argv[5]);
  }
  if (argc < 3 || (strcmp(argv[2], "shutdown") != 0 && strcmp(argv[2], "destroy") != 0 &&
                   strcmp(argv[2], "none") != 0)) {
    fprintf(stderr, "usage: WinHost DLL shutdown|destroy|none [SECONDS]\n");
    return 1;
  }
  dllPath = argv[1];
  stop = argv[2];
  if (argc > 3) seconds = atof(argv[3]);
  memset(dummy, 0, sizeof dummy);

  library = LoadLibraryA(dllPath);
  if (!library) {
    fprintf(stderr, "WinHost: cannot load %s (error %lu)\n", dllPath, (unsigned long)GetLastError());
    return 1;
  }
  getName = (GetNameExport)(void (*)(void))GetProcAddress(library, "GetPluginName");
  getVersion = (GetUnsignedExport)(void (*)(void))GetProcAddress(library, "GetPluginVersion");
  getCount = (GetUnsignedExport)(void (*)(void))GetProcAddress(library, "GetPluginObjectCount");
  getInfo = (GetInfoExport)(void (*)(void))GetProcAddress(library, "GetPluginObjectInfo");
  if (!getName || !getVersion || !getCount || !getInfo) {
    fprintf(stderr, "WinHost: FAILED: one of the four exports is missing\n");
    return 1;
  }
  CheckText(getName(), "CircuitcastPlugin - 2007.09.18", "GetPluginName");
  Check(getVersion() == 1, "GetPluginVersion is 1");
  Check(getCount() == 1, "GetPluginObjectCount is 1");
  Check(getInfo(1) == NULL, "GetPluginObjectInfo(1) is null");
  info = getInfo(0);
  if (!info) {
    fprintf(stderr, "WinHost: FAILED: GetPluginObjectInfo(0) is null\n");
    return 1;
  }
  Check(getInfo(0) == info, "GetPluginObjectInfo(0) is the same object every time");
  CheckInfoObject(info);

  plugin = ((SlotPointer)Slot(info, kInfoCreate))(info);
  if (!plugin) {
    fprintf(stderr, "WinHost: FAILED: info slot 7 created no object\n");
    return 1;
  }
  CheckQuietSlots(plugin, info);

  for (i = 0; i < VEHICLES; ++i) FillVehicle(vehicles + i * VEHICLE_SIZE, i);

  ((SlotVoid)Slot(plugin, kGameStartup))(plugin);
  ((SlotVoid)Slot(plugin, kSessionStarted))(plugin);
  ((SlotVoid)Slot(plugin, kEnterRealtime))(plugin);
  printf("WinHost: delivering scoring reports\n");
  started = GetTickCount();
  for (;;) {
    FillReport(report, vehicles, 100.0f + 0.2f * (float)frames);
    DeliverFrame(plugin, report, dummy);
    ++frames;
    if (StopFileExists()) break;
    if ((double)(GetTickCount() - started) > seconds * 1000.0) {
      Fail("no stop file within the time allowed");
      break;
    }
    Sleep(200);
  }
  printf("WinHost: %d frames delivered\n", frames);
  ((SlotVoid)Slot(plugin, kExitRealtime))(plugin);
  ((SlotVoid)Slot(plugin, kSessionEnded))(plugin);

  if (strcmp(stop, "shutdown") == 0) {
    ((SlotVoid)Slot(plugin, kGameShutdown))(plugin);
    /* After the shut-down a destroy request must do nothing. */
    ((SlotVoid)Slot(plugin, kDestroyRequest))(plugin);
  } else if (strcmp(stop, "destroy") == 0) {
    ((SlotVoid)Slot(plugin, kDestroyRequest))(plugin);
  }
  Check(((SlotDestroy)Slot(plugin, kDestructor))(plugin, 1) == plugin, "slot 0 returns the object it deleted");
  /* The info object is static: its slot 0 must not free it. */
  Check(((SlotDestroy)Slot(info, kInfoDestructor))(info, 1) == info, "info slot 0 returns the object");
  CheckText(((SlotText)Slot(info, kInfoName))(info), "CircuitcastPlugin", "info object alive after its slot 0");

  if (!FreeLibrary(library)) Fail("FreeLibrary");
  if (strcmp(stop, "none") == 0) {
    /* The server still runs: the library must keep itself loaded. */
    Check(GetModuleHandleA("CircuitcastPlugin.dll") != NULL, "library still loaded while its server runs");
  } else {
    Check(GetModuleHandleA("CircuitcastPlugin.dll") == NULL, "library unloaded after the stop");
  }

  if (g_failures > 0) {
    fprintf(stderr, "WinHost: %d check(s) failed\n", g_failures);
    return 1;
  }
  printf("WinHost: all checks passed (%s)\n", stop);
  return 0;
}
