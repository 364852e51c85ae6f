#include "engine/loop.hpp"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "engine/input_state.hpp"

namespace qtree::engine::detail {

double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

Loop::~Loop() { detail::SetCursorQuery({}); }

Error Loop::Open() {
  if (!glfw_.ok) return "cannot connect to the window system: " + GlfwReason();
  if (Error err = window_.Open(options_.hidden)) return err;
#ifndef __EMSCRIPTEN__
  lossWatch_ =
      std::make_unique<detail::WindowLossWatch>(window_.handle, [this] { game_.WindowLost(); });
#endif
  if (Error err = renderer_.Init()) return err;
#ifndef __EMSCRIPTEN__
  // A hidden window is a test or a tool: run flat out, never wait for a display.
  glfwSwapInterval(options_.hidden ? 0 : 1);
#endif
  presenter_ = std::make_unique<detail::Presenter>(window_.handle);
  maxSide_ = renderer_.MaxScreenSide();
  detail::ResetInput();
  // A full batch is drawn at once, so a frame's memory stays bounded.
  target_.SetFlush([this](const detail::Target& t) {
    if (!drawing_) renderer_.BeginFrame(t.Width(), t.Height());
    drawing_ = true;
    drawCalls_ += renderer_.Flush(t);
  });
  // The cursor outside the window is asked for only if the game wants it.
  detail::SetCursorQuery(
      [this](std::int64_t& x, std::int64_t& y) { window_.AskCursor(box_, x, y); });
  start_ = clock_();
  pacer_ = std::make_unique<detail::FramePacer>(start_, window_.RefreshPeriod());
  tickBase_ = start_;
  return std::nullopt;
}

bool Loop::ShouldClose() {
#ifndef __EMSCRIPTEN__
  if (lossWatch_ && lossWatch_->Destroyed()) {
    game_.WindowLost();
    return true;
  }
#endif
  if (game_.CloseNow()) return true;
  if (glfwWindowShouldClose(window_.handle) == 0) return false;
  if (game_.MayClose()) return true;
  glfwSetWindowShouldClose(window_.handle, GLFW_FALSE);
  return false;
}

bool Loop::Frame(Error& error) {
  const std::int64_t frame = frame_++;
  const double frameStart = clock_();
  glfwPollEvents();
#ifdef __EMSCRIPTEN__
  window_.FollowCanvas();
#else
  // A window destroyed from outside is never drawn into again: the driver may free what it
  // drew it with while a frame is being rendered. ShouldClose ends the run next.
  if (lossWatch_ && lossWatch_->Destroyed()) return true;
#endif
  std::int64_t screenWidth = 0, screenHeight = 0;
  game_.Layout(static_cast<std::int64_t>(std::lround(window_.windowWidth / window_.scaleX)),
               static_cast<std::int64_t>(std::lround(window_.windowHeight / window_.scaleY)),
               screenWidth, screenHeight);
  if (screenWidth <= 0 || screenHeight <= 0 || screenWidth > maxSide_ || screenHeight > maxSide_) {
    error = "the logical screen must be from 1 x 1 to " + std::to_string(maxSide_) + " x " +
            std::to_string(maxSide_) + " pixels, Layout gave " + std::to_string(screenWidth) +
            " x " + std::to_string(screenHeight);
    return false;
  }
  box_ = detail::FitScreen(screenWidth, screenHeight, window_.fbWidth, window_.fbHeight);

  // Tick n is due at tickBase + n / 60; tick 0 is due at once, so the first
  // frame always has one. A millionth of a tick of slack keeps a clock that
  // reads exactly n / 60 from losing tick n to rounding.
  const double elapsedTicks = (frameStart - tickBase_) * kTicksPerSecond + 1e-6;
  auto due = static_cast<std::int64_t>(std::floor(elapsedTicks)) + 1 - ticks_;
  if (due > kMaxTicksPerFrame) {
    tickBase_ += static_cast<double>(due - kMaxTicksPerFrame) / kTicksPerSecond;
    due = kMaxTicksPerFrame;
  }
  // Every tick of a frame sees the events polled at its start.
  InputState frameInput;
  const bool cursorKept =
      options_.input || window_.KeptCursor(box_, frameInput.cursorX, frameInput.cursorY);
  for (std::int64_t i = 0; i < due; ++i, ++ticks_) {
    if (options_.input) {
      detail::BeginTick(options_.input(ticks_));
    } else {
      frameInput.held = window_.SampleKeys();
      // The first tick of a frame takes the turns since the last tick; the others, none.
      frameInput.wheel = window_.wheel.Sample();
      InputState atRelease = frameInput;
      if (window_.TakeReleaseCursor(box_, atRelease.cursorX, atRelease.cursorY)) {
        detail::BeginTick(atRelease);
      } else {
        detail::BeginTick(frameInput);
        if (!cursorKept) detail::ForgetCursor();
      }
    }
    if (Error err = game_.Update()) {
      error = std::move(err);
      return false;
    }
  }
  if (!options_.input) {
    if (cursorKept) {
      detail::SetCursor(frameInput.cursorX, frameInput.cursorY);
    } else {
      detail::ForgetCursor();
    }
  }

  drawing_ = false;
  target_.Reset(screenWidth, screenHeight);
  drawCalls_ = 0;
  Image screen = target_.ScreenImage();
  game_.Draw(screen);
  // Only a frame that fit one batch is whole in the target to compare or to
  // draw straight into the window.
  const bool repeated = skipRepeats_ && !drawing_ && shown_.Same(target_);
  if (!repeated) {
    if (skipRepeats_ && !drawing_) {
      shown_.Keep(target_);
    } else {
      shown_.Forget();
    }
  }
  if (window_.fbWidth != presentedFbWidth_ || window_.fbHeight != presentedFbHeight_) {
    presenter_->Resized();
  }
  const bool direct =
      !options_.hidden && !drawing_ && detail::Renderer::CanDrawDirect(target_, box_);
  bool present = !repeated || window_.damaged || window_.fbWidth != presentedFbWidth_ ||
                 window_.fbHeight != presentedFbHeight_;
  // The screen texture holds this frame's batch only if it was drawn there.
  auto drawScreen = [&] {
    if (!drawing_) renderer_.BeginFrame(screenWidth, screenHeight);
    drawing_ = true;
    target_.Flush();
  };
  const bool sendWhole = direct && present ? drawChanged(screenWidth, screenHeight) : true;
  if (direct) {
    screenHeld_ = false;
  } else if (!repeated || !screenHeld_) {
    drawScreen();
    screenHeld_ = skipRepeats_;
    present = true;
  }
  FrameReport report;
  report.frame = frame;
  report.ticksSoFar = ticks_;
  report.drawCalls = drawCalls_;
  report.readScreen = [&] {
    // A frame drawn straight into the window is drawn once more, offscreen,
    // only when asked for.
    if (direct && !screenHeld_) {
      drawScreen();
      screenHeld_ = true;
    }
    return renderer_.ReadScreen();
  };
  if (options_.afterFrame && !options_.afterFrame(report)) return false;

  if (present) {
    window_.damaged = false;
    presentedFbWidth_ = window_.fbWidth;
    presentedFbHeight_ = window_.fbHeight;
    if (!direct) renderer_.Present(window_.fbWidth, window_.fbHeight, box_);
  }
  const double swapped = paced_ || frameLog_.On() ? clock_() : 0;
  if (present) show(direct, sendWhole);
  if (paced_ || frameLog_.On()) {
    const double ended = clock_();
    if (frameLog_.On()) frameLog_.Add(frame, frameStart - start_, due, ended - frameStart);
    // Where the swap does not wait for a refresh (a virtual display), wait
    // here instead of drawing frames nobody sees at full speed.
    const double next = paced_ ? pacer_->Next(frameStart, swapped, ended) : ended;
    if (next > ended) std::this_thread::sleep_for(std::chrono::duration<double>(next - clock_()));
  }
  return true;
}

bool Loop::drawChanged(std::int64_t screenWidth, std::int64_t screenHeight) {
  const bool sameSize =
      window_.fbWidth == presentedFbWidth_ && window_.fbHeight == presentedFbHeight_;
  if (!sameSize) history_.Forget();
  history_.Measure(target_);
  const auto area = [](const std::vector<Rect>& rects) {
    std::int64_t sum = 0;
    for (const Rect& r : rects) sum += r.Width() * r.Height();
    return sum;
  };
  const std::int64_t half = screenWidth * screenHeight / 2;
  const bool redrawPart =
      history_.ChangedSince(presenter_->BackBufferAge(), redraw_) && area(redraw_) <= half;
  bool sendWhole =
      window_.damaged || !presenter_->CanPresentPart() || !history_.ChangedSince(1, send_);
  if (!sendWhole) {
    // Sent together, as one rectangle (see BoundAll).
    detail::BoundAll(send_);
    sendWhole = area(send_) > half;
  }
  if (!redrawPart) {
    drawCalls_ = renderer_.DrawDirect(target_, window_.fbWidth, window_.fbHeight, box_);
  } else if (!redraw_.empty()) {
    drawCalls_ = renderer_.DrawDirect(target_, window_.fbWidth, window_.fbHeight, box_, redraw_);
  }
  if (!sendWhole) {
    // Rectangles of the screen to rectangles of the framebuffer.
    const auto n = static_cast<std::int64_t>(box_.scale);
    const auto bx = static_cast<std::int64_t>(box_.x), by = static_cast<std::int64_t>(box_.y);
    for (Rect& r : send_) r = {bx + r.x0 * n, by + r.y0 * n, bx + r.x1 * n, by + r.y1 * n};
  }
  return sendWhole;
}

void Loop::show(bool direct, bool sendWhole) {
  bool settled = true;
  if (!direct) {
    settled = presenter_->Swap();
    history_.Forget();
  } else if (sendWhole) {
    settled = presenter_->PresentWhole(window_.fbWidth, window_.fbHeight);
    history_.Presented();
  } else {
    presenter_->PresentPart(send_, window_.fbHeight);
    history_.Presented();
  }
  if (!settled) window_.damaged = true;
}

}  // namespace qtree::engine::detail
