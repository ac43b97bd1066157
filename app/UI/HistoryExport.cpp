#include "app/UI/HistoryExport.hpp"

#include "platform/AtomicFile.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>

namespace wendlow {

std::string toString(ExportFormat f) {
    switch (f) {
        case ExportFormat::txt: return "txt";
        case ExportFormat::md: return "md";
        case ExportFormat::csv: return "csv";
        case ExportFormat::json: return "json";
    }
    return "txt";
}

std::optional<ExportFormat> exportFormatFromString(const std::string& raw) {
    for (auto f : {ExportFormat::txt, ExportFormat::md, ExportFormat::csv, ExportFormat::json})
        if (toString(f) == raw) return f;
    return std::nullopt;
}

ExportFormat exportFormatFor(const std::filesystem::path& file) {
    std::string ext = file.extension().string();
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return exportFormatFromString(ext).value_or(ExportFormat::txt);
}

std::string exportDisplayDate(Date d) {
    const std::time_t t = std::chrono::system_clock::to_time_t(d);
    std::tm tm{};
    localtime_r(&t, &tm);
    char date[64], time[32];
    std::strftime(date, sizeof date, "%b %-d, %Y", &tm);
    std::strftime(time, sizeof time, "%-I:%M %p", &tm);
    return std::string(date) + " at " + time;
}

std::string shortestDecimal(double v) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, end);
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

namespace {
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += "\"\"";
        else out += c;
    }
    return out + "\"";
}
}  // namespace

std::string exportHistory(ExportFormat format, const std::vector<Dictation>& list, const std::string& name,
                          std::string (*displayDate)(Date)) {
    if (!displayDate) displayDate = exportDisplayDate;
    std::string out;
    switch (format) {
        case ExportFormat::txt:
            for (std::size_t i = 0; i < list.size(); ++i) {
                if (i) out += '\n';
                out += displayDate(list[i].date) + " \u00B7 " + list[i].appName + "\n" + list[i].text + "\n";
            }
            break;
        case ExportFormat::md:
            out = "# " + name + " history\n\n";
            for (const auto& d : list)
                out += "- **" + displayDate(d.date) + "** \u00B7 " + d.appName + "\n\n  " + d.text + "\n\n";
            break;
        case ExportFormat::csv:
            out = "date,app,seconds,words,text\n";
            for (const auto& d : list)
                out += formatISO8601(d.date) + "," + quoted(d.appName) + "," + shortestDecimal(d.seconds) + "," +
                       std::to_string(d.words) + "," + quoted(d.text) + "\n";
            break;
        case ExportFormat::json: {
            nlohmann::json array = nlohmann::json::array();
            for (const auto& d : list) array.push_back(d.toJSON());
            try {
                out = array.dump(2);
            } catch (const nlohmann::json::exception&) {
                out.clear();  // text that is not valid UTF-8 cannot be encoded
            }
            break;
        }
    }
    return out;
}

bool writeExport(const std::filesystem::path& file, const std::string& bytes) {
    return platform::writeFileAtomically(file, bytes);
}

}  // namespace wendlow
