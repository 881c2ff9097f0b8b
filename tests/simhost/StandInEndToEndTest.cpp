// The stand-in and the console client as a user runs them: the programs
// themselves, talking over loopback.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "StandInProcess.h"
#include "TempDirectory.h"
#include "TrackStripBuilder.h"
#include "Socket.h"

namespace circuitcast {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDirectory;
using testing::StandInProcess;

struct Output {
  int status;
  std::string text;
};

// Runs a command through the shell and returns its exit status and output.
Output RunCommand(const std::string& command) {
  // The -1 status stays when popen fails, so the caller gets a failure status with empty text.
  Output out{-1, ""};
  // Appending 2>&1 sends standard error into the same pipe, so the client's error messages can be
  // searched in text.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.text.append(buffer, n);
  const int status = pclose(pipe);
  // pclose returns a wait status; a command ended by a signal gives -1 rather than an exit code.
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

class StandInEndToEndTest : public ::testing::Test {
 protected:
  // Members are built in declaration order: scratch first, then dir from its path, then standIn
  // from dir with a limit of 4 viewers. The destructor stops any child still running.
  StandInEndToEndTest() : dir(scratch.Path()), standIn(dir, 4) {}
  ~StandInEndToEndTest() override { Stop(); }

  void Write(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }

  // Starts the stand-in, naming only the plug-in and the directory before `args`.
  bool StartStandIn(const std::vector<std::string>& args) {
    return standIn.Start(args, StandInProcess::Arguments::kPluginOnly);
  }
  int Stop() { return standIn.Stop(); }

  // CIRCUITCAST_CLI_PATH is defined by the build; args pass through the shell unquoted.
  std::string Cli(const std::string& args) { return std::string(CIRCUITCAST_CLI_PATH) + " " + args; }
  std::string Log() { return standIn.Log(); }

  ScratchDirectory scratch;
  fs::path dir;
  StandInProcess standIn;
  // A reference, so it always shows the port StandInProcess last read from the plug-in's log, not
  // the 0 it held at construction.
  const std::uint16_t& port = standIn.port;
};

TEST_F(StandInEndToEndTest, TheClientShowsALiveTwentyCarSession) {
  // This overwrites the settings file StandInProcess wrote. Port=0 lets the system pick the port,
  // which the plug-in's log then names.
  Write("CircuitcastPlugin.ini", "[GENERAL]\nPort=0\nMaxConnections=4\n");
  ASSERT_TRUE(StartStandIn({"--cars", "20", "--rate", "20", "--speed", "10", "--session", "7"}));

  // The checks match exact substrings, so the client's key order and spacing matter. Slot 19 is
  // the last of 20 slots counted from 0. trackStrip is null because dir holds no track files.
  const Output json = RunCommand(Cli("--json 127.0.0.1:" + std::to_string(port)));
  ASSERT_EQ(json.status, 0) << json.text;
  EXPECT_NE(json.text.find("\"handshake\":{\"version\":1,\"result\":0}"), std::string::npos) << json.text;
  EXPECT_NE(json.text.find("\"trackName\":\"Circuitcast Park\""), std::string::npos);
  EXPECT_NE(json.text.find("\"sessionName\":\"Race\""), std::string::npos);
  EXPECT_NE(json.text.find("\"vehicleCount\":20"), std::string::npos);
  EXPECT_NE(json.text.find("\"slot\":19"), std::string::npos);
  EXPECT_NE(json.text.find("\"trackStrip\":null"), std::string::npos);

  // Watching: the session time moves on between polls.
  const Output watch = RunCommand(Cli("--watch --count 2 127.0.0.1:" + std::to_string(port)));
  ASSERT_EQ(watch.status, 0) << watch.text;
  // The two " time " markers belong to the two polls; the 12 characters after each must differ, so
  // the session time moved between polls.
  const auto first = watch.text.find(" time ");
  const auto second = watch.text.find(" time ", first + 1);
  ASSERT_NE(second, std::string::npos) << watch.text;
  EXPECT_NE(watch.text.substr(first, 12), watch.text.substr(second, 12));
  EXPECT_NE(watch.text.find("20 vehicles"), std::string::npos);

  // A 0 means the child exited normally after SIGTERM within the 20 s limit.
  EXPECT_EQ(Stop(), 0);
  const std::string log = Log();
  EXPECT_NE(log.find("Server shutdown.\n"), std::string::npos);
  // The working directory holds no tracks tree, so the builder says it found nothing.
  EXPECT_NE(log.find("Failed to locate AIW for Track: Circuitcast Park\n"), std::string::npos) << log;
}

TEST_F(StandInEndToEndTest, TheTrackOutlineFollowsTheAiFilesMainPath) {
  // The generator writes its track files into dir with no --name; the AIW is then looked up under
  // Circuitcast Park.
  const Output generated = RunCommand(std::string(CIRCUITCAST_TRACKGEN_PATH) + " --out " + dir.string());
  ASSERT_EQ(generated.status, 0) << generated.text;
  Write("CircuitcastPlugin.ini", "[GENERAL]\nPort=0\nMaxConnections=4\n");

  // What the AI file's main path holds, read the way the plug-in reads it.
  const fs::path previous = fs::current_path();
  // The current directory is changed only for the lookup and restored before the ASSERT, so a
  // failed load does not leave the process inside dir.
  fs::current_path(dir);
  TrackStripBuilder builder(nullptr);
  std::string aiw;
  const bool located = builder.LocateAiw("Circuitcast Park", aiw);
  TrackStrip expected;
  const bool loaded = located && builder.LoadAiw(expected, aiw);
  fs::current_path(previous);
  ASSERT_TRUE(loaded);
  const std::size_t mainPath = builder.MainPath().size();
  // Requires a main path of more than 100 points before counts are compared.
  ASSERT_GT(mainPath, 100u);

  ASSERT_TRUE(StartStandIn({"--cars", "20", "--rate", "20", "--session", "7"}));
  // The outline is built on its own thread; ask until it has arrived (bounded).
  Output json;
  // Up to 50 polls, 200 ms apart. The loop leaves early when the client fails or the reply no
  // longer holds a null trackStrip.
  for (int attempt = 0; attempt < 50; ++attempt) {
    json = RunCommand(Cli("--json 127.0.0.1:" + std::to_string(port)));
    if (json.status != 0 || json.text.find("\"trackStrip\":null") == std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_EQ(json.status, 0) << json.text;
  // Two counts of 2 * mainPath + 2 must appear; a 120-point main path gives 242. The second search
  // starts past the first match, and the two outlines carry kind 1 and kind 0.
  const std::string points = "\"pointCount\":" + std::to_string(2 * mainPath + 2);
  const auto first = json.text.find(points);
  ASSERT_NE(first, std::string::npos) << json.text;
  EXPECT_NE(json.text.find(points, first + 1), std::string::npos) << json.text;
  EXPECT_NE(json.text.find("{\"kind\":1,"), std::string::npos) << json.text;
  EXPECT_NE(json.text.find("{\"kind\":0,"), std::string::npos) << json.text;

  EXPECT_EQ(Stop(), 0);
  // With the generated files present, the log must not report a missing AIW.
  EXPECT_EQ(Log().find("Failed to locate AIW"), std::string::npos);
}

TEST_F(StandInEndToEndTest, ARecordedSessionIsFedAgain) {
  Write("CircuitcastPlugin.ini", "[GENERAL]\nPort=0\nMaxConnections=4\n");
  // The recording lives in dir, so the scratch directory removes it with everything else.
  const std::string recording = (dir / "session.rec").string();
  // The simulator host runs directly here, not through StandInProcess: 7 cars for 1 s, writing the
  // recording.
  const Output record = RunCommand(std::string(CIRCUITCAST_SIMHOST_PATH) + " --quiet --plugin " + CIRCUITCAST_PLUGIN_PATH +
                            " --dir " + dir.string() + " --cars 7 --track Replayed --rate 50 --speed 20" +
                            " --duration 1 --record " + recording);
  ASSERT_EQ(record.status, 0) << record.text;
  // The file must be longer than 7 * 428 = 2996 bytes.
  ASSERT_GT(fs::file_size(recording), 7u * 428u);
  // FindLogPort returns the first plug-in log it finds, so the recording run's log is removed;
  // otherwise the replay start could read the old port.
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().extension() == ".log") fs::remove(entry.path());

  // Slowed down so the replay is still running while the client asks; the
  // first report comes a moment after the server is up.
  ASSERT_TRUE(StartStandIn({"--replay", recording, "--speed", "0.1"}));
  Output json;
  for (int attempt = 0; attempt < 50; ++attempt) {
    json = RunCommand(Cli("--json --no-trackstrip 127.0.0.1:" + std::to_string(port)));
    // --no-trackstrip leaves the outline out of the reply. The loop stops at the first "valid":1
    // or at a client failure.
    if (json.status != 0 || json.text.find("\"valid\":1") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(json.status, 0) << json.text;
  EXPECT_NE(json.text.find("\"trackName\":\"Replayed\""), std::string::npos) << json.text;
  EXPECT_NE(json.text.find("\"vehicleCount\":7"), std::string::npos);
  EXPECT_EQ(Stop(), 0);
}

TEST_F(StandInEndToEndTest, TheClientExplainsFailures) {
  // Nothing listens on a port that was just free.
  net::SocketHandle probe = net::CreateTcpSocket();
  std::uint32_t loopback = 0;
  net::ParseAddress("127.0.0.1", loopback);
  // Binding to port 0 takes a free port. Closing the socket without listening leaves nothing on
  // that port, so the client's connect fails.
  ASSERT_TRUE(net::BindSocket(probe, loopback, 0));
  const int freePort = net::LocalPort(probe);
  net::CloseSocket(probe);
  Output out = RunCommand(Cli("--timeout 2000 127.0.0.1:" + std::to_string(freePort)));
  EXPECT_EQ(out.status, 2) << out.text;
  EXPECT_NE(out.text.find("cannot connect"), std::string::npos) << out.text;

  // A server whose limit is 0 tells the first viewer it is full.
  Write("CircuitcastPlugin.ini", "[GENERAL]\nPort=0\nMaxConnections=0\n");
  ASSERT_TRUE(StartStandIn({"--cars", "3"}));
  out = RunCommand(Cli("127.0.0.1:" + std::to_string(port)));
  EXPECT_EQ(out.status, 3) << out.text;
  EXPECT_NE(out.text.find("The maximum number of connections has been reached"), std::string::npos) << out.text;
  EXPECT_EQ(Stop(), 0);

  // A server that answers the handshake with a header claiming 2 bytes.
  net::SocketHandle listener = net::CreateTcpSocket();
  ASSERT_TRUE(net::BindSocket(listener, loopback, 0));
  ASSERT_TRUE(net::ListenSocket(listener));
  const int badPort = net::LocalPort(listener);
  // A one-shot server: it accepts one connection, reads up to 8 bytes, sends the 8-byte reply,
  // then waits up to 5 s for the client to close.
  std::thread server([listener] {
    std::uint32_t peer;
    const net::SocketHandle s = net::AcceptSocket(listener, peer);
    std::uint8_t request[8];
    net::ReceiveSome(s, request, sizeof request);
    const std::uint8_t reply[8] = {2, 0, 0, 0, 1, 0, 0, 0};
    net::SendSome(s, reply, sizeof reply);
    net::WaitReadable(s, 5000);
    net::CloseSocket(s);
  });
  out = RunCommand(Cli("--timeout 3000 127.0.0.1:" + std::to_string(badPort)));
  // Joined before the listener is closed, so the accept thread never uses a closed socket; the 3 s
  // client timeout and 5 s wait bound the join.
  server.join();
  net::CloseSocket(listener);
  EXPECT_EQ(out.status, 4) << out.text;
  EXPECT_NE(out.text.find("less than its own header"), std::string::npos) << out.text;
}

}  // namespace
}  // namespace circuitcast
