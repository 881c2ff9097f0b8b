#pragma once
// Faults the plug-in's tests can force on its threads, to prove that a stop
// stays bounded and that a listener which stops serving is noticed. Only a
// build configured with CIRCUITCAST_PLUGIN_TEST_HOOKS=ON (the test builds)
// reads them, from the environment variable CIRCUITCAST_PLUGIN_TEST_HOOKS when
// a server starts; the library users install never reads the environment, and
// there every hook is off and costs one branch.
//
// The value is a comma-separated list of
//   block-connection=MS  every connection thread sleeps MS ms before serving
//   block-builder=MS     every track builder thread sleeps MS ms before building
//   stall-listener=MS    the first accept loop stops serving for MS ms
//   end-listener         the first accept loop ends at once, as an error would end it
// Unknown words are ignored. Set by the results server's Start on the
// simulator's thread; its threads read it afterwards. Owned by the server.
#include <atomic>
#include <string>

namespace circuitcast {

class TestHooks {
 public:
  static constexpr const char* kVariable = "CIRCUITCAST_PLUGIN_TEST_HOOKS";

  /// True in builds whose servers read the variable at each start.
  static bool ReadAtStart();
  /// Reads the variable (all hooks off when it is unset); does nothing unless ReadAtStart().
  void ReadEnvironment();
  /// Parses one value of the variable.
  void Parse(const std::string& value);

  /// The connection and builder thread hooks: sleep when set.
  void BlockConnection() const;
  void BlockBuilder() const;
  /// The listener hooks apply once per start: true for the first caller only.
  int TakeListenerStallMs();
  bool TakeListenerEnd();

 private:
  std::atomic<int> blockConnectionMs_{0};
  std::atomic<int> blockBuilderMs_{0};
  std::atomic<int> stallListenerMs_{0};
  std::atomic<bool> endListener_{false};
};

}  // namespace circuitcast
