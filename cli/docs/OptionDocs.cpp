#include "cli/docs/OptionDocs.h"

#include <string_view>
#include <utility>
#include <vector>

#include "cli/OptionTable.h"
#include "cli/run/ExitCodes.h"
#include "firmware/DeviceModels.h"

namespace norvane {

namespace {

constexpr size_t kUsageWidth = 78;
constexpr size_t kUsageTextColumn = 23;
constexpr size_t kRoffWidth = 78;

std::string Replace(std::string text, std::string_view from, std::string_view to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// {models}: the model names, each marked as a literal where the target has literals.
std::string WithModels(std::string_view text, bool marked)
{
    const std::string names = marked ? "`" + ModelNameList("` or `") + "`" : ModelNameList(" or ");
    return Replace(std::string(text), "{models}", names);
}

// A marked-up text in pieces: `x` a literal, <x> a placeholder (a '<' with
// no '>' before the next space is just a '<', as in "p < 0.01").
enum class Mark { Plain, Literal, Placeholder };
struct Piece {
    Mark mark;
    std::string text;
};

std::vector<Piece> Pieces(const std::string& text)
{
    std::vector<Piece> pieces;
    auto add = [&](Mark mark, std::string part) {
        if (!part.empty()) pieces.push_back({mark, std::move(part)});
    };
    std::string plain;
    size_t i = 0;
    while (i < text.size()) {
        size_t end = std::string::npos;
        Mark mark = Mark::Plain;
        if (text[i] == '`') {
            end = text.find('`', i + 1);
            mark = Mark::Literal;
        } else if (text[i] == '<') {
            end = text.find('>', i + 1);
            if (end != std::string::npos && (end == i + 1 || text.find(' ', i + 1) < end)) end = std::string::npos;
            mark = Mark::Placeholder;
        }
        if (end == std::string::npos) {
            plain += text[i++];
            continue;
        }
        add(Mark::Plain, std::move(plain));
        plain.clear();
        add(mark, text.substr(i + 1, end - i - 1));
        i = end + 1;
    }
    add(Mark::Plain, std::move(plain));
    return pieces;
}

// The marked-up text without its marks, quotes plain.
std::string PlainText(std::string_view text)
{
    std::string out;
    for (const Piece& piece : Pieces(WithModels(text, false))) out += piece.text;
    return Replace(Replace(out, "“", "\""), "”", "\"");
}

std::string RoffEscape(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\e";
        else if (c == '-') out += "\\-";
        else out += c;
    }
    return Replace(Replace(out, "“", "\\(lq"), "”", "\\(rq");
}

// Breaks roff text into lines of at most kRoffWidth where it can; a line that
// would start with a dot or a quote (read as a request) starts with \&.
std::string RoffLines(const std::string& text)
{
    std::string out;
    size_t lineStart = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        if (out.size() > lineStart && out.size() - lineStart + 1 + (end - start) > kRoffWidth) {
            out += '\n';
            lineStart = out.size();
        } else if (out.size() > lineStart) {
            out += ' ';
        }
        if (out.size() == lineStart && (text[start] == '.' || text[start] == '\'')) out += "\\&";
        out.append(text, start, end - start);
        start = end + 1;
    }
    return out;
}

// `x` bold, <x> italic.
std::string RoffText(std::string_view text)
{
    std::string out;
    for (const Piece& piece : Pieces(WithModels(text, true))) {
        const std::string escaped = RoffEscape(piece.text);
        if (piece.mark == Mark::Literal) out += "\\fB" + escaped + "\\fR";
        else if (piece.mark == Mark::Placeholder) out += "\\fI" + escaped + "\\fR";
        else out += escaped;
    }
    return RoffLines(out);
}

// `x` stays code, <x> a placeholder in capitals; '|' would end a table cell.
std::string MarkdownText(std::string_view text)
{
    std::string out;
    for (const Piece& piece : Pieces(WithModels(text, true))) {
        const std::string cell = Replace(piece.text, "|", "\\|");
        out += piece.mark == Mark::Literal ? "`" + cell + "`" : cell;
    }
    return out;
}

// Appends `text` word by word, breaking before `width` columns; continuation
// lines start at `indent`. `column` is where the cursor stands.
void AppendWrapped(std::string& out, const std::string& text, size_t column, size_t indent)
{
    size_t start = 0;
    bool first = true;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        start = end + 1;
        if (word.empty()) continue;
        if (!first && column + 1 + word.size() > kUsageWidth) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
        } else if (!first) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        first = false;
    }
    out += '\n';
}

std::string OptionLabel(const OptionRow& option)
{
    std::string label(option.name);
    if (!option.argument.empty()) label += " " + std::string(option.argument);
    for (std::string_view alias : OptionAliases(option)) label += ", " + std::string(alias);
    return label;
}

std::string ModeNames(unsigned modes)
{
    static constexpr std::pair<unsigned, std::string_view> kNames[] = {
        {kModeSingle, "single"},        {kModeBench, "bench"},
        {kModeStation, "station"},      {kModeDoctor, "doctor"},
        {kModeListPorts, "list-ports"}, {kModeExportImage, "export-image"},
        {kModeInfo, "help, version"},   {kModeReport, "report"},
    };
    std::string out;
    for (const auto& [bit, name] : kNames) {
        if ((modes & bit) == 0) continue;
        if (!out.empty()) out += ", ";
        out += name;
    }
    return out;
}

std::string NamesWith(OptionValue value)
{
    std::string out;
    for (const OptionRow& option : OptionTable()) {
        if (option.value != value) continue;
        if (!out.empty()) out += ' ';
        out += option.name;
    }
    return out;
}

}  // namespace

std::string UsageOptionsText()
{
    std::string out;
    for (const OptionRow& option : OptionTable()) {
        const std::string label = "  " + OptionLabel(option);
        if (label.size() < kUsageTextColumn) {
            out += label + std::string(kUsageTextColumn - label.size(), ' ');
        } else {
            out += label + "\n" + std::string(kUsageTextColumn, ' ');
        }
        AppendWrapped(out, PlainText(option.summary), kUsageTextColumn, kUsageTextColumn);
    }
    return out;
}

std::string UsageExitCodesText()
{
    // "0 success, 1 internal error, ...": lines break between entries only.
    std::string out = "  ";
    size_t column = 2;
    const auto codes = ExitCodeTable();
    for (size_t i = 0; i < codes.size(); ++i) {
        const std::string entry =
            std::to_string(codes[i].code) + " " + std::string(codes[i].brief) + (i + 1 < codes.size() ? "," : "");
        if (column > 2 && column + 1 + entry.size() > kUsageWidth) {
            out += "\n  ";
            column = 2;
        } else if (column > 2) {
            out += ' ';
            ++column;
        }
        out += entry;
        column += entry.size();
    }
    return out + "\n";
}

std::string ManOptionsSection()
{
    std::string out;
    for (const OptionRow& option : OptionTable()) {
        out += ".TP\n\\fB" + RoffEscape(option.name) + "\\fR";
        if (option.value == OptionValue::Choice) {
            out += " \\fB" + Replace(RoffEscape(option.argument), "|", "\\fR|\\fB") + "\\fR";
        } else if (!option.argument.empty()) {
            out += " \\fI" + RoffEscape(option.argument) + "\\fR";
        }
        for (std::string_view alias : OptionAliases(option)) out += ", \\fB" + RoffEscape(alias) + "\\fR";
        out += "\n" + RoffText(option.manual) + "\n";
    }
    return out;
}

std::string ManExitStatusSection()
{
    std::string out;
    for (const ExitCodeRow& code : ExitCodeTable()) {
        out += ".TP\n.B " + std::to_string(code.code) + "\n" + RoffText(code.text) + "\n";
    }
    return out;
}

std::string CompletionOptionLines()
{
    std::string all;
    std::string valued;
    std::string choices;
    for (const OptionRow& option : OptionTable()) {
        all += (all.empty() ? "" : " ") + std::string(option.name);
        if (option.value != OptionValue::None) valued += (valued.empty() ? "" : " ") + std::string(option.name);
        if (option.value == OptionValue::Choice) {
            choices += (choices.empty() ? "" : " ") + std::string("[") + std::string(option.name) + "]='" +
                       Replace(std::string(option.argument), "|", " ") + "'";
        }
    }
    return "    local models='" + ModelNameList(" ") + "'\n"
           "    local options='" + all + "'\n"
           "    local valued_options='" + valued + "'\n"
           "    local model_options='" + NamesWith(OptionValue::Model) + "'\n"
           "    local port_options='" + NamesWith(OptionValue::Port) + "'\n"
           "    local file_options='" + NamesWith(OptionValue::File) + "'\n"
           "    local rule_options='" + NamesWith(OptionValue::Rule) + "'\n"
           "    local -A choices=(" + choices + ")\n";
}

std::string GuideOptionsTable()
{
    std::string out = "| option | argument | modes | what it does |\n|---|---|---|---|\n";
    for (const OptionRow& option : OptionTable()) {
        std::string name = "`" + std::string(option.name) + "`";
        for (std::string_view alias : OptionAliases(option)) name += ", `" + std::string(alias) + "`";
        const std::string argument = Replace(std::string(option.argument), "|", "\\|");  // '|' ends a cell
        out += "| " + name + " | " + argument + " | " + ModeNames(option.modes) + " | " +
               MarkdownText(option.summary) + " |\n";
    }
    return out;
}

std::string GuideExitCodesTable()
{
    std::string out = "| code | meaning |\n|---|---|\n";
    for (const ExitCodeRow& code : ExitCodeTable()) {
        out += "| " + std::to_string(code.code) + " | " + MarkdownText(code.text) + " |\n";
    }
    return out;
}

}  // namespace norvane
