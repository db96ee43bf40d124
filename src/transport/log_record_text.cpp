/*
 * Turns one log record into the lines shown for it. FormatRecord is the outermost call and joins
 * the head line, the further lines of the message text and the payload block. The payload is
 * decoded inside a switch on DataFormat, and FormatPayload catches what that decoding throws, so a
 * broken payload costs one line and not the record. Names, captions and message text pass through
 * PrintableText, which keeps line breaks and control bytes inside a value from upsetting the
 * layout. No state is kept between calls.
 */
#include "transport/log_record_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/date_time.h"
#include "core/string_list.h"
#include "transport/zlib_stream.h"

namespace {

// Copies byte for byte, zero bytes included, because the record decoders and the text helpers take
// character data.
std::string Str(const TBytes& b) {
    return std::string(b.begin(), b.end());
}

// CR LF, a lone CR and a lone LF each end one line. Empty lines inside the text are kept, but a
// final line end adds no empty line after it: "a\r\n\r\nb\n" gives "a", "" and "b". Empty text
// gives no lines, which callers use to detect an empty payload.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Length of the UTF-8 sequence starting at s[i], or 0 when it is not a valid one.
std::size_t Utf8Length(const std::string& s, std::size_t i) {
    auto b = static_cast<unsigned char>(s[i]);
    // The top bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes. A continuation
    // byte such as 0x80 matches no pattern and gives 0.
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    // A sequence cut off by the end of the text counts as invalid; this check also keeps the loop
    // below from reading past the end.
    if (n == 0 || i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    return n;
}

std::string TimeText(double stamp) {
    // The stamp comes from the client, so NaN, infinities and out-of-range values are turned away
    // before the calendar conversion.
    if (!std::isfinite(stamp) || stamp < -693593 || stamp > 2958465) return "(no time)";
    int y, m, d, h, n, s, ms;
    DecodeDateTime(TDateTime(stamp), y, m, d, h, n, s, ms);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", y, m, d, h, n, s, ms);
    return buf;
}

std::vector<std::string> MemoryUsageLines(const TBytes& data) {
    TLogMemoryUsageProtocol usage;
    usage.Decode(Str(data));
    std::vector<std::string> lines;
    char buf[96];
    // The divisor is 1024 * 1024, so 1572864 bytes appear as 1.5 MB.
    std::snprintf(buf, sizeof buf, "allocated: %lld bytes (%.1f MB)",
                  static_cast<long long>(usage.AllocatedBytes), usage.AllocatedBytes / 1048576.0);
    lines.push_back(buf);
    for (const auto& entry : usage.Entries) {
        std::snprintf(buf, sizeof buf, " [%llu]: %d instances",
                      static_cast<unsigned long long>(entry.ClassHandle), entry.InstanceCount);
        // The class name is joined outside the fixed buffer, so a long name is not cut; the buffer
        // holds just the two numbers and their fixed text.
        lines.push_back(PrintableText(entry.ClassName) + buf);
        for (const auto& instance : entry.Instances)
            lines.push_back("  - " + PrintableText(instance.Caption));
    }
    if (usage.Entries.empty()) lines.push_back("(no class entries)");
    return lines;
}

std::vector<std::string> ObjectLines(const TBytes& data) {
    if (data.empty()) return {"(empty description)"};
    std::string json = ZDecompress(data);
    // With exceptions switched off, a syntax error yields a discarded value, and the decompressed
    // text is then shown as it came. The ordered type keeps the members in the order the client
    // wrote them.
    auto doc = nlohmann::ordered_json::parse(json, nullptr, false);
    if (doc.is_discarded()) return {"(not JSON) " + PrintableText(json)};
    std::vector<std::string> lines;
    // The dump escapes control characters below 0x20 inside strings, so the line breaks found here
    // come from the indentation alone.
    for (const std::string& line :
         SplitLines(doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)))
        lines.push_back(line);
    return lines;
}

std::vector<std::string> Payload(const TLogMessageProtocol& r) {
    switch (r.DataFormat) {
        case LOG_FORMAT_NONE:
        case LOG_FORMAT_CONNECTED:
            return r.Data.empty() ? std::vector<std::string>() : HexDump(r.Data);
        case LOG_FORMAT_TSTRINGS: {
            TStringList list;
            list.SetCommaText(Str(r.Data));
            std::vector<std::string> lines;
            // The prefix keeps an empty list item visible as a line of its own.
            for (int i = 0; i < list.Count(); ++i) lines.push_back("| " + PrintableText(list[i]));
            return lines;
        }
        case LOG_FORMAT_MEMORY:
            return HexDump(r.Data);
        case LOG_FORMAT_OBJECT:
            return ObjectLines(r.Data);
        case LOG_FORMAT_MEMORY_USAGE:
            return MemoryUsageLines(r.Data);
        case LOG_FORMAT_LIVE_WATCHES: {
            TLogLiveWatchesProtocol watches;
            watches.Decode(Str(r.Data));
            return LiveWatchTable(watches);
        }
        case LOG_FORMAT_QR9: {
            std::vector<std::string> lines;
            for (const std::string& line : SplitLines(ZDecompress(r.Data)))
                lines.push_back("reply: " + PrintableText(line));
            // Tells a reply without text apart from a message that has no payload.
            if (lines.empty()) lines.push_back("reply: (empty)");
            return lines;
        }
        case LOG_FORMAT_REQINIT: {
            std::vector<std::string> lines;
            for (const std::string& line : SplitLines(Str(r.Data))) lines.push_back(PrintableText(line));
            if (lines.empty()) lines.push_back("(no information text)");
            return lines;
        }
        case LOG_FORMAT_ALIVE:
            return {"alive: " + PrintableText(Str(r.Data))};
        // A code not listed above, such as 7, is named as "(format 7)" and its bytes are dumped,
        // so nothing the client sent is hidden.
        default: {
            std::vector<std::string> lines = {"(" + DataFormatName(r.DataFormat) + ")"};
            std::vector<std::string> hex = HexDump(r.Data);
            lines.insert(lines.end(), hex.begin(), hex.end());
            return lines;
        }
    }
}

}  // namespace

// Takes the raw integer because the field also carries the enter and exit codes, which are not
// members of TLogLevel, and can hold other values.
std::string LogLevelName(int32_t level) {
    switch (level) {
        case 0:
            return "Info";
        case 1:
            return "FYI";
        case 2:
            return "Warning";
        case 3:
            return "Error";
        case LOG_LEVEL_ENTER_METHOD:
            return "Enter";
        case LOG_LEVEL_EXIT_METHOD:
            return "Exit";
        default:
            return "Level " + std::to_string(level);
    }
}

std::string DataFormatName(int32_t format) {
    switch (format) {
        case LOG_FORMAT_NONE:
            return "LOG_FORMAT_NONE";
        case LOG_FORMAT_TSTRINGS:
            return "LOG_FORMAT_TSTRINGS";
        case LOG_FORMAT_MEMORY:
            return "LOG_FORMAT_MEMORY";
        case LOG_FORMAT_OBJECT:
            return "LOG_FORMAT_OBJECT";
        case LOG_FORMAT_CONNECTED:
            return "LOG_FORMAT_CONNECTED";
        case LOG_FORMAT_MEMORY_USAGE:
            return "LOG_FORMAT_MEMORY_USAGE";
        case LOG_FORMAT_LIVE_WATCHES:
            return "LOG_FORMAT_LIVE_WATCHES";
        case LOG_FORMAT_QR9:
            return "LOG_FORMAT_QR9";
        case LOG_FORMAT_REQINIT:
            return "LOG_FORMAT_REQINIT";
        case LOG_FORMAT_ALIVE:
            return "LOG_FORMAT_ALIVE";
        default:
            return "format " + std::to_string(format);
    }
}

std::string PrintableText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t n = Utf8Length(text, i);
        // A byte that starts no valid sequence is escaped alone and the scan resumes at the next
        // byte, so 0xC3 followed by "(" gives "\xC3(". Tabs and line breaks are escaped too. A
        // backslash already in the text is not doubled, so the result is for reading and cannot be
        // turned back reliably.
        if (n == 0 || c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
            ++i;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out;
}

std::string FormatLogLine(const TLogMessageProtocol& r, const std::string& service) {
    std::string level = LogLevelName(r.Level);
    // Seven is the length of "Warning", the longest named level, so the columns line up. A longer
    // text such as "Level 10" is left whole, since resizing would cut it.
    if (level.size() < 7) level.resize(7, ' ');
    std::string line = TimeText(r.TimeStamp) + " " + level + " " + PrintableText(r.AppName) + "[" +
                       std::to_string(r.ProcessId) + "]";
    if (!r.LogClass.empty()) line += " <" + PrintableText(r.LogClass) + ">";
    line += " {" + PrintableText(service) + "}";
    // Without a line end this is npos, and substr then takes the whole text. A text that begins
    // with a line end has an empty first line, and nothing is added for it.
    const std::size_t end = r.MessageText.find_first_of("\r\n");
    const std::string first = r.MessageText.substr(0, end);
    if (!first.empty()) line += " " + PrintableText(first);
    // Negative codes mark replies to broker commands, so the head line names the kind of reply.
    if (r.DataFormat < 0) line += " [" + DataFormatName(r.DataFormat) + "]";
    return line;
}

std::vector<std::string> FormatMoreTextLines(const TLogMessageProtocol& record, const std::string& indent) {
    std::vector<std::string> lines;
    const std::size_t end = record.MessageText.find_first_of("\r\n");
    if (end == std::string::npos) return lines;
    // Must skip the same line end that FormatLogLine stopped at. For "a\r\nb", end is 1 and next
    // goes from 2 to 3, leaving "b"; without the extra step the LF would show up as an empty line.
    // next is at most the text size, which substr accepts.
    std::size_t next = end + 1;
    if (record.MessageText[end] == '\r' && next < record.MessageText.size() &&
        record.MessageText[next] == '\n')
        ++next;
    for (const std::string& line : SplitLines(record.MessageText.substr(next)))
        lines.push_back(indent + PrintableText(line));
    return lines;
}

std::vector<std::string> FormatRecord(const TLogMessageProtocol& record, const std::string& service,
                                      const std::string& indent) {
    std::vector<std::string> lines = {FormatLogLine(record, service)};
    for (std::string& line : FormatMoreTextLines(record, indent)) lines.push_back(std::move(line));
    for (std::string& line : FormatPayload(record, indent)) lines.push_back(std::move(line));
    return lines;
}

std::vector<std::string> FormatPayload(const TLogMessageProtocol& record, const std::string& indent) {
    std::vector<std::string> lines;
    // The assignment happens after Payload has returned, so a failure halfway leaves no partial
    // lines, just the one that describes it.
    try {
        lines = Payload(record);
    } catch (const std::exception& e) {
        lines = {"(payload of " + DataFormatName(record.DataFormat) + " could not be decoded: " + e.what() +
                 ")"};
    }
    // Stands outside the try block so that these bytes are shown even when the payload could not
    // be decoded.
    if (!record.MessageData.empty()) {
        lines.push_back("extra bytes:");
        for (const std::string& line : HexDump(record.MessageData)) lines.push_back(line);
    }
    // The indent is added last, which gives payload, error text and extra bytes the same margin.
    for (std::string& line : lines) line = indent + line;
    return lines;
}

std::vector<std::string> HexDump(const TBytes& bytes) {
    std::vector<std::string> lines;
    // One row per 16 bytes, so 20 bytes give rows 00000000 and 00000010; empty input gives no
    // rows.
    for (std::size_t offset = 0; offset < bytes.size(); offset += 16) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%08zX  ", offset);
        std::string hex = buf;
        std::string ascii;
        for (std::size_t i = 0; i < 16; ++i) {
            if (offset + i < bytes.size()) {
                uint8_t b = bytes[offset + i];
                std::snprintf(buf, sizeof buf, "%02X ", b);
                hex += buf;
                ascii += (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '.';
            } else {
                // A missing byte takes the three columns of a printed one, so the character column
                // of a short last row stays in line.
                hex += "   ";
            }
        }
        lines.push_back(hex + " " + ascii);
    }
    return lines;
}

std::vector<std::string> LiveWatchTable(const TLogLiveWatchesProtocol& watches) {
    if (watches.Watches.empty()) return {"(no live watches)"};
    // The starting widths are the lengths of the headings "Name" and "Value"; longer cells widen
    // them. The cells are escaped before they are measured, because escaping makes them longer.
    std::size_t nameWidth = 4;
    std::size_t valueWidth = 5;
    std::vector<std::pair<std::string, std::string>> rows;
    for (const TLiveWatch& w : watches.Watches) {
        rows.emplace_back(PrintableText(w.Name), PrintableText(w.Value));
        nameWidth = std::max(nameWidth, rows.back().first.size());
        valueWidth = std::max(valueWidth, rows.back().second.size());
    }
    auto pad = [](const std::string& s, std::size_t width, TWatchAlign align) {
        std::size_t space = width > s.size() ? width - s.size() : 0;
        switch (align) {
            case TWatchAlign::Right:
                return std::string(space, ' ') + s;
            case TWatchAlign::Center:
                // An odd remainder goes to the right: 5 spare columns become 2 before and 3 after.
                return std::string(space / 2, ' ') + s + std::string(space - space / 2, ' ');
            // An alignment value outside the enumeration is treated as left.
            default:
                return s + std::string(space, ' ');
        }
    };
    std::vector<std::string> lines;
    lines.push_back(pad("Name", nameWidth, TWatchAlign::Left) + " | " +
                    pad("Value", valueWidth, TWatchAlign::Left));
    lines.push_back(std::string(nameWidth, '-') + "-+-" + std::string(valueWidth, '-'));
    for (std::size_t i = 0; i < rows.size(); ++i)
        lines.push_back(pad(rows[i].first, nameWidth, TWatchAlign::Left) + " | " +
                        pad(rows[i].second, valueWidth, watches.Watches[i].ValueAlign));
    return lines;
}
