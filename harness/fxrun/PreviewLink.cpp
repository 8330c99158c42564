/*
 * Turns messages into bytes and back, carries them over a pipe, and passes frames between two
 * processes by swapping slot numbers in shared memory. A message is a list of strings, the kind
 * first; the Add overloads append to it and the readers move next_ along it, so both sides must
 * name the same fields in the same order. MessagePipe gathers what it reads until Decode can cut a
 * whole message from the front. SharedFrames lets each side own one slot while the third lies in
 * the exchange, so neither has to lock.
 */
#include "harness/fxrun/PreviewLink.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

namespace fxrun {

namespace {

// A message no larger than this is believed; a longer length is a broken
// stream, not a reason to allocate gigabytes.
constexpr uint32_t kMaxField = 64u << 20;

// The four bytes are in the machine's own order, so both ends must agree on it.
void PutLength(std::string& out, uint32_t n) {
    char bytes[4];
    std::memcpy(bytes, &n, 4);
    out.append(bytes, 4);
}

bool GetLength(const std::string& in, size_t at, uint32_t& n) {
    if (in.size() < at + 4) return false;
    std::memcpy(&n, in.data() + at, 4);
    return true;
}

}  // namespace

const std::string& Message::Kind() const {
    static const std::string none;
    return fields_.empty() ? none : fields_[0];
}

Message& Message::Add(const std::string& text) {
    fields_.push_back(text);
    return *this;
}

Message& Message::Add(double number) {
    char text[40];
    // Seventeen significant digits bring a double back exactly: 0.1 goes as 0.10000000000000001.
    // Long results such as -1.7976931348623157e+308 take 24 characters, which fit.
    std::snprintf(text, sizeof text, "%.17g", number);
    return Add(std::string(text));
}

Message& Message::Add(int64_t number) {
    return Add(std::to_string(number));
}

std::string Message::Text() {
    // next_ starts at 1, past the kind, so a message without fields throws here too.
    if (next_ >= fields_.size()) throw std::runtime_error("a " + Kind() + " message too short");
    return fields_[next_++];
}

double Message::Number() {
    const std::string text = Text();
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // An empty text needs its own test, as strtod stops at its terminator and *end is 0; for "12x"
    // *end is the x.
    if (text.empty() || *end) throw std::runtime_error("no number in a " + Kind() + " message");
    return value;
}

int64_t Message::Whole() {
    // Read through a double, so whole numbers come back exact up to 2^53.
    return int64_t(Number());
}

Message& Message::Add(const PreviewStatus& s) {
    Add(s.frame).Add(s.cpuMilliseconds).Add(int64_t(s.gpuMilliseconds.has_value()));
    // The GPU time takes two fields even when there is none (0 and 0), so the fields after it keep
    // their places.
    Add(s.gpuMilliseconds.value_or(0.0)).Add(s.gpuNote).Add(s.refusals).Add(s.glErrors);
    Add(s.lastGlError).Add(s.framesPerSecond).Add(int64_t(s.paused)).Add(double(s.speed));
    return Add(double(s.bpm));
}

PreviewStatus Message::Status() {
    PreviewStatus s;
    s.frame = Whole();
    s.cpuMilliseconds = Number();
    const bool gpu = Whole() != 0;
    const double gpuMilliseconds = Number();
    if (gpu) s.gpuMilliseconds = gpuMilliseconds;
    s.gpuNote = Text();
    s.refusals = Whole();
    s.glErrors = Whole();
    s.lastGlError = Text();
    s.framesPerSecond = Number();
    s.paused = Whole() != 0;
    s.speed = float(Number());
    s.bpm = float(Number());
    return s;
}

Message& Message::Add(const PreviewRequest& r) {
    Add(int64_t(r.kind)).Add(int64_t(r.generation)).Add(int64_t(r.index)).Add(double(r.value));
    return Add(r.text).Add(int64_t(r.flag));
}

PreviewRequest Message::Request() {
    PreviewRequest r;
    const int64_t kind = Whole();
    // Tested as a number before the cast. kQuit has to stay the last kind, or the ones after it
    // are refused here.
    if (kind < 0 || kind > int64_t(PreviewRequest::Kind::kQuit)) {
        throw std::runtime_error("an unknown request");
    }
    r.kind = PreviewRequest::Kind(kind);
    r.generation = uint64_t(Whole());
    r.index = uint32_t(Whole());
    r.value = float(Number());
    r.text = Text();
    r.flag = Whole() != 0;
    return r;
}

Message& Message::Add(const std::vector<PreviewParameter>& parameters) {
    Add(int64_t(parameters.size()));
    for (const PreviewParameter& p : parameters) {
        const harness::ParameterDescription& d = p.description;
        Add(int64_t(d.index)).Add(d.name).Add(d.displayName).Add(int64_t(d.type));
        Add(double(d.defaultValue)).Add(d.defaultText).Add(int64_t(d.range.has_value()));
        Add(double(d.range ? d.range->min : 0.0f)).Add(double(d.range ? d.range->max : 0.0f));
        Add(int64_t(d.elements.size()));
        for (const harness::OptionElement& e : d.elements) Add(e.name).Add(double(e.value));
        // Three states in one field: 1 shown, 0 hidden, -1 for a visibility that is not set, which
        // Parameters() leaves unset.
        Add(int64_t(d.visible ? (*d.visible ? 1 : 0) : -1));
        Add(double(p.value)).Add(p.text);
    }
    return *this;
}

std::vector<PreviewParameter> Message::Parameters() {
    std::vector<PreviewParameter> parameters(static_cast<size_t>(Whole()));
    for (PreviewParameter& p : parameters) {
        harness::ParameterDescription& d = p.description;
        d.index = uint32_t(Whole());
        d.name = Text();
        d.displayName = Text();
        d.type = uint32_t(Whole());
        d.defaultValue = float(Number());
        d.defaultText = Text();
        const bool ranged = Whole() != 0;
        // The two are initialised left to right, so min is read before max; both are read even
        // when there is no range.
        const float min = float(Number()), max = float(Number());
        if (ranged) d.range = FFRange{min, max};
        d.elements.resize(size_t(Whole()));
        for (harness::OptionElement& e : d.elements) {
            e.name = Text();
            e.value = float(Number());
        }
        if (const int64_t visible = Whole(); visible >= 0) d.visible = visible == 1;
        p.value = float(Number());
        p.text = Text();
    }
    return parameters;
}

// Message("log").Add("hi") gives 17 bytes: the count 2, then 3 and "log", then 2 and "hi", each
// number taking four bytes.
std::string Message::Encode() const {
    std::string out;
    PutLength(out, uint32_t(fields_.size()));
    for (const std::string& f : fields_) {
        PutLength(out, uint32_t(f.size()));
        out += f;
    }
    return out;
}

std::optional<Message> Message::Decode(std::string& bytes) {
    uint32_t count = 0;
    if (!GetLength(bytes, 0, count)) return std::nullopt;
    if (count > kMaxField) throw std::runtime_error("a broken message");
    size_t at = 4;
    Message m;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t length = 0;
        if (!GetLength(bytes, at, length)) return std::nullopt;
        if (length > kMaxField) throw std::runtime_error("a broken message");
        at += 4;
        // Returning before the erase leaves `bytes` whole, so the next call starts over from the
        // count once more has arrived.
        if (bytes.size() < at + length) return std::nullopt;
        m.fields_.emplace_back(bytes, at, length);
        at += length;
    }
    bytes.erase(0, at);
    return m;
}

// --- MessagePipe ----------------------------------------------------------------

bool MessagePipe::Send(const Message& message) {
    // Encoded before the lock is taken; only the write is under it, so that messages from two
    // threads do not mix on the pipe.
    const std::string bytes = message.Encode();
    std::lock_guard<std::mutex> lock(sendMutex_);
    return write_(bytes.data(), bytes.size());
}

std::optional<Message> MessagePipe::Receive(double seconds) {
    while (true) {
        if (std::optional<Message> m = Message::Decode(received_)) return m;
        // Tested after Decode, so whole messages that arrived before the close are still given
        // out.
        if (closed_) return std::nullopt;
        char buffer[65536];
        const long n = read_(buffer, sizeof buffer, seconds);
        if (n < 0) closed_ = true;
        if (n <= 0) return std::nullopt;
        received_.append(buffer, size_t(n));
        // What is there now is read without waiting again.
        seconds = 0.0;
    }
}

// --- SharedFrames ----------------------------------------------------------------

size_t SharedFrames::Bytes(uint32_t width, uint32_t height) {
    // The cast makes the product a size_t from the first factor on. 1920 x 1080 gives 64 + 3 *
    // 8294400 = 24883264 bytes.
    return 64 + size_t(width) * height * 4 * 3;
}

SharedFrames::SharedFrames(void* memory, uint32_t width, uint32_t height, bool initialise)
    : header_(static_cast<SharedFrameHeader*>(memory)),
      slots_(static_cast<uint8_t*>(memory) + 64) {
    static_assert(sizeof(SharedFrameHeader) <= 64, "the header fits before the slots");
    // Without `initialise` the size arguments go unused: FrameBytes() reads the size from the
    // header, which must be laid out by then.
    if (initialise) Initialise(width, height);
}

void SharedFrames::Initialise(uint32_t width, uint32_t height) {
    new (header_) SharedFrameHeader;
    // The plug-in process starts with slot 0, the exchange holds 1, the
    // window 2.
    header_->exchange.store(1);
    header_->width = width;
    header_->height = height;
    header_->crashSignal.store(0);
    header_->crashCall.store(0);
    back_ = 0;
    front_ = 2;
}

uint8_t* SharedFrames::Slot(uint32_t index) {
    return slots_ + FrameBytes() * index;
}

void SharedFrames::Publish() {
    // Swaps the filled slot for the one in the exchange. With back_ 0 and 1 in the exchange, 4 is
    // stored and back_ becomes 1; if the window has not taken slot 0 by the next publish, 5 is
    // stored and slot 0 comes back to be overwritten.
    back_ = header_->exchange.exchange(back_ | kFresh) & 3u;
}

bool SharedFrames::TakeNewest(std::vector<uint8_t>& pixels) {
    if ((header_->exchange.load() & kFresh) == 0) return false;
    // Giving front_ back without kFresh marks the exchange as taken. A frame published since the
    // load above is simply the one received, and the slot stays the window's during the copy.
    front_ = header_->exchange.exchange(front_) & 3u;
    const uint8_t* slot = Slot(front_);
    pixels.assign(slot, slot + FrameBytes());
    return true;
}

}  // namespace fxrun
