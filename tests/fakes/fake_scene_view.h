#pragma once
// A scene view for unit tests: records by-name calls; its host window is one
// of a FakeWindowSystem's windows; getNode() finds the nodes put in `nodes`.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/scene_view.h"

namespace orvessa::fakes {

class FakeSceneView : public platform::SceneView {
 public:
  explicit FakeSceneView(platform::WindowHandle hostWindow = platform::kNoWindow) : host_(hostWindow) {}

  bool invoke(const std::string& name, const std::string& argument) override {
    invocations.emplace_back(name, argument);
    return true;
  }
  platform::SceneNodeRef getNode(const std::string& name) override {
    auto found = nodes.find(name);
    return found == nodes.end() ? nullptr : found->second;
  }
  platform::WindowHandle hostWindow() const override { return host_; }
  void setSceneSource(const std::string& sceneAddress, platform::ContentSource source) override {
    sources.emplace_back(sceneAddress, source);
  }
  platform::ContentSource eventSource() const override { return source; }
  bool mayRead(const std::string& address) const override {
    for (const std::string& file : readable)
      if (file == address) return true;
    return false;
  }
  void setHostWindow(platform::WindowHandle window) { host_ = window; }

  std::vector<std::pair<std::string, std::string>> invocations;
  std::map<std::string, platform::SceneNodeRef> nodes;  // by DEF name
  std::vector<std::pair<std::string, platform::ContentSource>> sources;  // setSceneSource, in order
  platform::ContentSource source = platform::ContentSource::Own;      // what eventSource() gives
  std::vector<std::string> readable;                                  // what mayRead() allows

 private:
  platform::WindowHandle host_;
};

}  // namespace orvessa::fakes
