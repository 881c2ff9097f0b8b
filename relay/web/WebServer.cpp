#include "WebServer.h"

namespace circuitcast {

class WebServer::Impl {};

WebServer::WebServer(boost::asio::io_context&, Options, std::function<void(const std::string&)>)
    : impl_(std::make_shared<Impl>()) {}
WebServer::~WebServer() = default;
bool WebServer::Start(std::string& error) {
  error = "web server not built yet";
  return false;
}
void WebServer::Stop() {}
std::uint16_t WebServer::Port() const { return 0; }
void WebServer::PublishSample(const SnapshotView&, UpstreamState) {}
void WebServer::PublishTrack(const TrackStrip&) {}
void WebServer::SetUpstreamState(UpstreamState) {}
void WebServer::SessionChanged() {}

}  // namespace circuitcast
