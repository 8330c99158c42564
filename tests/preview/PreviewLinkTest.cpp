// What the preview's window and its plug-in process hand each other: every
// field of a message back as it went, floats to the bit (a restarted
// plug-in gets the panel's values exactly), whatever bytes a text holds,
// however the pipe cuts the stream; and the three frame slots, of which
// the window never reads the one the plug-in process is writing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "harness/fxrun/PreviewLink.h"

namespace {

using fxrun::Message;
using fxrun::PreviewParameter;
using fxrun::PreviewRequest;
using fxrun::PreviewStatus;
using fxrun::SharedFrames;

uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

TEST(PreviewLink, AMessageComesBackFieldForField) {
    PreviewStatus status;
    status.frame = 1234567890123;
    status.cpuMilliseconds = 1.0 / 3.0;
    status.gpuMilliseconds = 2.5;
    status.gpuNote = "tab\there, line\nthere";
    status.refusals = 3;
    status.paused = true;
    status.speed = 0.1f;
    status.bpm = 127.3f;
    PreviewRequest request;
    request.kind = PreviewRequest::Kind::kSetText;
    request.generation = 7;
    request.index = 2;
    request.value = 1e-38f;
    request.text = std::string("a\0b\tc", 5);
    request.flag = true;
    PreviewParameter gain;
    gain.description.index = 4;
    gain.description.name = "color_saturation";
    gain.description.displayName = "Colour saturation of the whole picture";
    gain.description.type = 0;
    gain.description.range = FFRange{-42.0f, 42.0f};
    gain.description.visible = false;
    gain.value = 0.1f;
    PreviewParameter option;
    option.description.type = 1;
    option.description.elements = {{"Straight", 0.0f}, {"Swap", 0.7f}};
    option.text = "";

    Message sent("frame");
    sent.Add(status).Add(request).Add(std::vector<PreviewParameter>{gain, option});
    std::string bytes = sent.Encode() + Message("log").Add(std::string("next")).Encode();
    // The pipe may deliver it a byte at a time: nothing until it is whole.
    std::string stream;
    std::optional<Message> received;
    for (size_t i = 0; i < bytes.size() && !received; ++i) {
        stream += bytes[i];
        received = Message::Decode(stream);
    }
    ASSERT_TRUE(received);
    EXPECT_EQ(received->Kind(), "frame");
    const PreviewStatus s = received->Status();
    EXPECT_EQ(s.frame, status.frame);
    EXPECT_EQ(s.cpuMilliseconds, status.cpuMilliseconds);
    EXPECT_EQ(s.gpuMilliseconds, status.gpuMilliseconds);
    EXPECT_EQ(s.gpuNote, status.gpuNote);
    EXPECT_EQ(s.refusals, 3);
    EXPECT_TRUE(s.paused);
    EXPECT_EQ(Bits(s.speed), Bits(status.speed));
    EXPECT_EQ(Bits(s.bpm), Bits(status.bpm));
    const PreviewRequest r = received->Request();
    EXPECT_EQ(r.kind, request.kind);
    EXPECT_EQ(r.generation, 7u);
    EXPECT_EQ(r.index, 2u);
    EXPECT_EQ(Bits(r.value), Bits(request.value));
    EXPECT_EQ(r.text, request.text);
    EXPECT_TRUE(r.flag);
    const std::vector<PreviewParameter> p = received->Parameters();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].description.index, 4u);
    EXPECT_EQ(p[0].description.name, "color_saturation");
    EXPECT_EQ(p[0].description.displayName, gain.description.displayName);
    ASSERT_TRUE(p[0].description.range);
    EXPECT_EQ(p[0].description.range->min, -42.0f);
    EXPECT_EQ(p[0].description.range->max, 42.0f);
    EXPECT_EQ(p[0].description.visible, std::optional<bool>(false));
    EXPECT_EQ(Bits(p[0].value), Bits(0.1f));
    EXPECT_FALSE(p[1].description.range);
    EXPECT_FALSE(p[1].description.visible);
    ASSERT_EQ(p[1].description.elements.size(), 2u);
    EXPECT_EQ(p[1].description.elements[1].name, "Swap");
    EXPECT_EQ(Bits(p[1].description.elements[1].value), Bits(0.7f));
    EXPECT_THROW(received->Text(), std::runtime_error) << "read past the last field";
    // The message after it is still there, whole.
    std::string rest = bytes.substr(sent.Encode().size());
    std::optional<Message> next = Message::Decode(rest);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->Text(), "next");
    EXPECT_TRUE(rest.empty());
}

TEST(PreviewLink, ABrokenLengthIsAnErrorNotAnAllocation) {
    std::string bytes(8, '\xff');
    EXPECT_THROW(Message::Decode(bytes), std::runtime_error);
}

// The plug-in process (writer) and the window (reader) in turn: the window
// gets the newest frame published and each one once; also after the layout
// is made anew for a restarted process, whatever state the last one left.
TEST(PreviewLink, TheWindowTakesTheNewestFrameOnce) {
    constexpr uint32_t kWidth = 4, kHeight = 2;
    std::vector<uint8_t> memory(SharedFrames::Bytes(kWidth, kHeight));
    SharedFrames window(memory.data(), kWidth, kHeight, true);
    for (int restart = 0; restart < 3; ++restart) {
        if (restart > 0) window.Initialise(kWidth, kHeight);
        SharedFrames plugin(memory.data(), 0, 0, false);
        std::vector<uint8_t> pixels;
        EXPECT_FALSE(window.TakeNewest(pixels)) << "a frame before any was published";
        uint8_t published = 0;
        for (int turn = 0; turn < 60; ++turn) {
            // 1 to 3 frames in a row, in a fixed pattern.
            for (int n = 0; n < 1 + (turn * 7 + restart) % 3; ++n) {
                std::memset(plugin.Back(), ++published, plugin.FrameBytes());
                plugin.Publish();
            }
            ASSERT_TRUE(window.TakeNewest(pixels));
            ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight * 4);
            EXPECT_EQ(pixels.front(), published) << "not the newest frame";
            EXPECT_FALSE(window.TakeNewest(pixels)) << "the same frame twice";
        }
    }
}

// Both at once, as the two processes run: every frame the window takes is
// one whole frame, never a slot the writer was filling meanwhile. Run
// after a restart too, from the state a busy first process left.
TEST(PreviewLink, TheWindowNeverReadsTheSlotBeingWritten) {
    constexpr uint32_t kWidth = 256, kHeight = 256;
    std::vector<uint8_t> memory(SharedFrames::Bytes(kWidth, kHeight));
    SharedFrames window(memory.data(), kWidth, kHeight, true);
    for (int restart = 0; restart < 2; ++restart) {
        if (restart > 0) window.Initialise(kWidth, kHeight);
        std::atomic<bool> done{false};
        std::thread writer([&] {
            SharedFrames plugin(memory.data(), 0, 0, false);
            for (int frame = 1; frame <= 3000; ++frame) {
                std::memset(plugin.Back(), frame % 251, plugin.FrameBytes());
                plugin.Publish();
            }
            done = true;
        });
        std::vector<uint8_t> pixels;
        int torn = 0, taken = 0;
        while (!done) {
            if (!window.TakeNewest(pixels)) continue;
            ++taken;
            const auto other = std::find_if(pixels.begin(), pixels.end(),
                                            [&](uint8_t v) { return v != pixels.front(); });
            if (other != pixels.end()) ++torn;
        }
        writer.join();
        EXPECT_EQ(torn, 0) << "of " << taken << " frames taken";
    }
}

}  // namespace
