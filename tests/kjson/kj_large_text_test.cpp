// A very long string through kj and kjtoObject: the memory a round takes stays within a few times
// the text. The peak is the process's own high-water mark of resident memory, reset before each
// step, so it sees every copy the write and the read make, whatever allocates them.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "kjson/kj_ops.h"

namespace {

// Kilobytes of the named line of /proc/self/status ("VmRSS", "VmHWM").
std::size_t StatusKilobytes(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(name + ":", 0) == 0) return std::stoul(line.substr(name.size() + 1));
    return 0;
}

// The most the process held in memory above what it held when the measure began, in bytes.
class TPeakMeasure {
  public:
    TPeakMeasure() {
        std::ofstream("/proc/self/clear_refs") << "5";  // the high-water mark starts again here
        FStart = StatusKilobytes("VmRSS");
    }
    std::size_t Rise() const { return (StatusKilobytes("VmHWM") - FStart) * 1024; }
    static bool Available() { return std::ofstream("/proc/self/clear_refs").good(); }

  private:
    std::size_t FStart = 0;
};

class tKjLongNote : public TPersistent {
    K_CLASS(tKjLongNote, TPersistent)
  public:
    std::string Fnote;
    int32_t Fcount = 0;
};

}  // namespace

K_REFLECT(tKjLongNote) {
    published("count", &tKjLongNote::Fcount);
    published("note", &tKjLongNote::Fnote);
}

namespace {

TEST(KjLargeText, AFiftyMegabyteStringTakesAFewTimesItsSizeEachWay) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's own memory and quarantine hide the program's";
#endif
    if (!TPeakMeasure::Available()) GTEST_SKIP() << "the high-water mark cannot be reset here";
    RegisterClasses<tKjLongNote>();
    constexpr std::size_t kSize = 50u << 20;
    auto note = std::make_unique<tKjLongNote>();
    note->Fnote.reserve(kSize);
    for (std::size_t i = 0; i < kSize; ++i) note->Fnote.push_back(static_cast<char>('a' + i % 26));
    note->Fcount = 7;

    std::string text;
    std::size_t writeRise = 0;
    {
        TPeakMeasure measure;
        text = kj(note.get());
        writeRise = measure.Rise();
    }
    ASSERT_GT(text.size(), kSize);
    RecordProperty("write_peak_mib", static_cast<int>(writeRise >> 20));
    EXPECT_LE(writeRise, 3 * text.size() + (16u << 20)) << "write peak " << (writeRise >> 20) << " MiB";

    auto copy = std::make_unique<tKjLongNote>();
    std::size_t readRise = 0;
    {
        TPeakMeasure measure;
        ASSERT_TRUE(kjtoObject(text, copy.get()));
        readRise = measure.Rise();
    }
    RecordProperty("read_peak_mib", static_cast<int>(readRise >> 20));
    EXPECT_LE(readRise, 3 * text.size() + (16u << 20)) << "read peak " << (readRise >> 20) << " MiB";
    EXPECT_EQ(copy->Fcount, 7);
    EXPECT_TRUE(copy->Fnote == note->Fnote);
}

}  // namespace
