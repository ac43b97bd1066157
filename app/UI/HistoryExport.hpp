#pragma once

#include "app/Store/Dictation.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace wendlow {

// The four export formats of the history, by file extension.
enum class ExportFormat { txt, md, csv, json };

std::string toString(ExportFormat f);
std::optional<ExportFormat> exportFormatFromString(const std::string& raw);
// The format for a chosen file: its extension, lower-cased; plain text when none matches.
ExportFormat exportFormatFor(const std::filesystem::path& file);

// The file's bytes for `dictations` (newest first). `displayDate` formats a date for the
// text and Markdown forms (locale dependent); `appDisplayName` is the brand name.
std::string exportHistory(ExportFormat format, const std::vector<Dictation>& dictations,
                          const std::string& appDisplayName, std::string (*displayDate)(Date) = nullptr);

// The display date: abbreviated date and short time in the local time zone ("Mar 4, 2025 at 9:15 AM").
std::string exportDisplayDate(Date d);
// Shortest decimal text that reads back to the same double, with at least one digit after
// the point ("12.0", "3.25").
std::string shortestDecimal(double v);

// Writes the export atomically; false when writing failed (the target is then unchanged).
bool writeExport(const std::filesystem::path& file, const std::string& bytes);

}  // namespace wendlow
