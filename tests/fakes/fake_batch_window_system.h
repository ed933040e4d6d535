#pragma once
// The windows of a batch's controls for unit tests: a FakeWindowSystem with,
// per control, its window, a scene host with a display window and a page
// window, as a host would lay them out.

#include <memory>

#include "fakes/fake_scene_view.h"
#include "fakes/fake_window_system.h"
#include "host/convert_batch.h"

namespace orvessa::fakes {

class FakeBatchWindowSystem : public host::BatchWindowSystem {
 public:
  platform::WindowSystem& windows() override { return system; }
  host::SlotWindows newSlotWindows() override {
    host::SlotWindows slot;
    slot.controlWindow = system.createWindow(platform::kNoWindow, "");
    const platform::WindowHandle sceneHost = system.createWindow(slot.controlWindow, "Browser - Orvessa");
    system.createWindow(sceneHost, "OrvessaBrowserDisplay");
    slot.pageWindow = system.createWindow(slot.controlWindow, "");
    slot.scene = std::make_unique<FakeSceneView>(sceneHost);
    return slot;
  }

  FakeWindowSystem system;
};

}  // namespace orvessa::fakes
