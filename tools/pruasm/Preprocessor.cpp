/*
 * Turns assembler source text into one flat list of lines with comments, conditionals, includes,
 * #define names and macro calls already worked out. processFile cuts a text into lines and strips
 * comments, and processLine decides what becomes of each line. Both are recursive: an include goes
 * back through processFile and a macro body through processLine, with one depth counter passed
 * along. Conditions, defines, macros and an unfinished macro recording are shared by all these
 * levels, so a file can use what another one defined before it. Ordinary mistakes are collected as
 * error text and work goes on, while an exceeded overall cap empties the result.
 */
#include "Preprocessor.h"

#include "Expression.h"
#include "FileIo.h"
#include "Text.h"

#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

namespace pru {

std::string formatError(const std::string& file, int line, const std::string& message) {
    return file + ":" + std::to_string(line) + ": error: " + message;
}

namespace {

// Includes and macro expansions raise the same depth counter, so an include reached through nested
// macro calls meets this lower limit sooner than one written directly in a file.
constexpr int kMaxIncludeDepth = 32;
constexpr int kMaxMacroDepth = 64;
// Counts the names being expanded inside one another: 64 are accepted and the 65th is an error.
constexpr int kMaxDefineDepth = 64;
// Overall caps, so that no input (an include or macro calling itself twice, a #define that
// doubles at every level) can run for ever or fill the memory.
constexpr size_t kMaxIncludes = 1000;
constexpr size_t kMaxLines = 200000;         // lines processed, expansions included
constexpr size_t kMaxLineBytes = 1u << 20;   // one line after #define and macro expansion
constexpr size_t kMaxTotalBytes = 64u << 20; // all lines after expansion
constexpr size_t kMaxFileBytes = 16u << 20;  // one source or included file

// Thrown from any depth and caught by the innermost processFile, which then sets aborted_ so that
// the outer levels stop as well.
struct Overflow {
    std::string message;
};

// The leading word of `s` (letters, digits, '_', '.', '#') and the rest after it.
std::pair<std::string, std::string> splitWord(const std::string& s) {
    // "loop: add" gives "loop" and ": add". If the first character cannot belong to a word, the
    // word is empty and the rest is the whole trimmed text.
    size_t end = 0;
    while (end < s.size() && (isIdentifierChar(s[end]) || s[end] == '.' || s[end] == '#'))
        ++end;
    return {s.substr(0, end), trim(s.substr(end))};
}

// Commas and blanks separate alike and empty pieces are dropped: "a, b=2" gives "a" and "b=2". A
// default value therefore has to be joined to its name without blanks.
std::vector<std::string> splitParams(const std::string& s) {
    std::vector<std::string> out;
    std::string current;
    for (char c : s) {
        if (c == ',' || c == ' ' || c == '\t') {
            if (!current.empty())
                out.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        out.push_back(current);
    return out;
}

// The body is kept as written, before parameters and #define names are replaced. On expansion only
// the text of its lines is used, since the output carries the position of the call.
struct Macro {
    struct Param {
        std::string name;
        std::string defaultValue;
    };
    std::vector<Param> params;
    std::vector<SourceLine> body;
};

// One entry for each open #ifdef, #ifndef or #if. The state of the enclosing block is stored as
// well, so that #else cannot switch on lines inside a dropped block.
struct Frame {
    bool active;       // lines are kept
    bool parentActive; // the enclosing block is kept
    bool seenElse = false;
};

// Holds the state of a single run. It keeps a reference to the include directories, so the
// caller's vector has to outlive the object.
class Preprocessor {
public:
    explicit Preprocessor(const std::vector<std::string>& includeDirs)
        : includeDirs_(includeDirs) {}

    Preprocessed run(const std::string& name, const std::string& text) {
        processFile(name, text, 0);
        // The result is moved out of the member, which leaves the object unfit for a second run.
        return std::move(out_);
    }

    static std::optional<std::string> readFile(const std::string& path, std::string& error) {
        return tarn::readRegularFile(path, kMaxFileBytes, error);
    }

private:
    void error(const std::string& file, int line, const std::string& message) {
        out_.errors.push_back(formatError(file, line, message));
    }

    // Looking at the innermost block is enough, because each entry already took in the state of
    // its parent when it was pushed or flipped by #else.
    bool active() const { return conditions_.empty() || conditions_.back().active; }
    // Processing stops for good after .end, or after an overall cap was exceeded.
    bool stopped() const { return ended_ || aborted_; }

    void processFile(const std::string& name, const std::string& text, int depth) {
        std::istringstream in(text);
        std::string raw;
        int lineNumber = 0;
        bool inBlockComment = false;
        int commentStart = 0;
        // Remembered so that the blocks opened in this file can be told from those of the files
        // that include it.
        size_t conditionDepth = conditions_.size();
        while (!stopped() && std::getline(in, raw)) {
            ++lineNumber;
            bool wasInComment = inBlockComment;
            std::string code = stripComments(raw, inBlockComment);
            if (inBlockComment && !wasInComment)
                commentStart = lineNumber;
            try {
                // Blank lines are passed on too. Outside dropped blocks and macro recordings they
                // end up as empty entries in the output.
                processLine({name, lineNumber, code}, depth);
            } catch (const Overflow& overflow) {
                // The input is refused as a whole: nothing of it is assembled.
                error(name, lineNumber, overflow.message);
                // The exception ends here, so this flag is what makes the loops of the including
                // files and calling macros stop. Without it they would go on adding lines to the
                // emptied output.
                aborted_ = true;
                out_.lines.clear();
            }
        }
        if (aborted_)
            return;
        if (inBlockComment && !ended_)
            error(name, commentStart, "unterminated /* comment");
        // After .end the rest of the text was not read, so an #endif or .endm that has not been
        // seen yet is no error.
        if (ended_)
            return;
        // A block may not stay open past the end of its file. Dropping the leftover entries lets
        // the including file go on with the state it had before the include.
        if (conditions_.size() != conditionDepth) {
            error(name, lineNumber, "missing #endif");
            conditions_.resize(conditionDepth);
        }
        // Checked only at the end of the main source, so a macro begun in an included file may be
        // finished by a line of the file that includes it.
        if (recording_ && depth == 0) {
            error(name, lineNumber, "missing .endm");
            recording_ = false;
        }
    }

    // The flag is passed by reference because a block comment can run over several lines; the
    // caller hands the same variable in for each line of a file.
    static std::string stripComments(const std::string& raw, bool& inBlockComment) {
        std::string code;
        for (size_t i = 0; i < raw.size(); ++i) {
            if (inBlockComment) {
                if (raw.compare(i, 2, "*/") == 0) {
                    inBlockComment = false;
                    ++i;
                }
                continue;
            }
            if (raw[i] == '"') {
                size_t close = raw.find('"', i + 1);
                size_t end = close == std::string::npos ? raw.size() : close + 1;
                code += raw.substr(i, end - i);
                // The loop adds one more, which puts the scan just behind the closing quote.
                i = end - 1;
                continue;
            }
            if (raw[i] == ';' || raw.compare(i, 2, "//") == 0)
                break;
            if (raw.compare(i, 2, "/*") == 0) {
                inBlockComment = true;
                ++i;
                continue;
            }
            code += raw[i];
        }
        return trim(code);
    }

    // Counts a line against the overall caps.
    void charge(const std::string& line) {
        // Lines in dropped blocks and blank lines count too, as does each line a macro call
        // produces. This bounds the work done as well as the output.
        if (++linesProcessed_ > kMaxLines)
            throw Overflow{"more than " + std::to_string(kMaxLines) +
                           " lines after includes and macro expansion"};
        if (line.size() > kMaxLineBytes)
            throw Overflow{"a line longer than " + std::to_string(kMaxLineBytes) +
                           " bytes after expansion"};
        bytesProcessed_ += line.size();
        if (bytesProcessed_ > kMaxTotalBytes)
            throw Overflow{"more than " + std::to_string(kMaxTotalBytes) +
                           " bytes after includes and macro expansion"};
    }

    // The order of the tests matters: '#' lines first, then dropped blocks, then macro recording,
    // and only then the replacement of #define names.
    void processLine(const SourceLine& source, int depth) {
        if (stopped())
            return;
        const std::string& text = source.text;
        charge(text);
        // Handled even in a dropped block, because #else and #endif have to be seen there. It also
        // comes before recording, so an #ifdef inside a macro definition is decided once, when the
        // macro is defined, and never becomes part of the body.
        if (!text.empty() && text[0] == '#') {
            processHashLine(source, depth);
            return;
        }
        if (!active())
            return;
        auto [word, rest] = splitWord(text);
        std::string directive = lower(word);
        // The line is stored unexpanded, so names in a macro body take the #define values in force
        // at the call, and an .include in it is carried out at the call.
        if (recording_) {
            record(source, directive);
            return;
        }
        if (directive == ".macro") {
            startMacro(source, rest);
            return;
        }
        if (directive == ".endm") {
            error(source.file, source.line, ".endm without .macro");
            return;
        }
        std::string expanded;
        // Too deep or too long a #define expansion costs only this line; an Overflow refuses the
        // whole input.
        try {
            expanded = substituteDefines(text);
        } catch (const DefineError& e) {
            error(source.file, source.line, e.message);
            return;
        }
        // Split again because the replacement may have changed the first word. The operand of
        // .include may thus be a #define name that stands for a quoted file name, which #include
        // does not allow.
        auto [first, args] = splitWord(expanded);
        if (lower(first) == ".include") {
            include(source, args, depth);
            return;
        }
        if (lower(first) == ".end") { // the rest of the input is not assembled
            ended_ = true;
            return;
        }
        // Arguments have already had their #define names replaced here, and the lines of the body
        // go through the same replacement when they come back to processLine.
        if (expandMacroCall(source, expanded, depth))
            return;
        out_.lines.push_back({source.file, source.line, expanded});
    }

    // #define, #undef, #include, #error and the conditionals; #if and #elif are refused; any
    // other '#' line is a comment.
    void processHashLine(const SourceLine& source, int depth) {
        // The trim allows blanks between '#' and the word. These words must be in lower case,
        // unlike the directives that start with a dot.
        auto [word, rest] = splitWord(trim(source.text.substr(1)));
        if (word == "ifdef" || word == "ifndef") {
            std::string name = splitWord(rest).first;
            if (name.empty() || !isIdentifierStart(name[0])) {
                error(source.file, source.line, "#" + word + " needs a name");
                // An entry is pushed in spite of the error, so that the matching #endif does not
                // cause a second one.
                conditions_.push_back({false, active()});
                return;
            }
            bool defined = defines_.count(name) != 0;
            bool keep = word == "ifdef" ? defined : !defined;
            // Inside a dropped block this pushes false for both values, whatever the name, so
            // neither branch is kept.
            conditions_.push_back({active() && keep, active()});
        } else if (word == "if" || word == "elif") {
            error(source.file, source.line,
                  "#" + word + " is not supported (use #ifdef or #ifndef)");
            // #if opens a block that its #endif will close, so it needs an entry; #elif stands
            // inside a block that already has one.
            if (word == "if")
                conditions_.push_back({false, active()});
        } else if (word == "else") {
            if (conditions_.empty() || conditions_.back().seenElse) {
                error(source.file, source.line, "#else without #ifdef");
                return;
            }
            Frame& frame = conditions_.back();
            // With a kept parent the state flips, so a dropped #ifdef branch makes the #else
            // branch kept. With a dropped parent the result is false either way.
            frame.active = frame.parentActive && !frame.active;
            frame.seenElse = true;
        } else if (word == "endif") {
            if (conditions_.empty())
                error(source.file, source.line, "#endif without #ifdef");
            else
                conditions_.pop_back();
        } else if (!active()) {
            return;
        } else if (word == "define") {
            // The value is stored as written and names in it are looked up at each use, so they
            // may be defined later. A second #define replaces the first without an error, and a
            // name without a value is replaced by nothing.
            auto [name, value] = splitWord(rest);
            if (name.empty() || !isIdentifierStart(name[0]))
                error(source.file, source.line, "bad #define");
            else
                defines_[name] = value;
        } else if (word == "undef") {
            defines_.erase(splitWord(rest).first);
        } else if (word == "include") {
            include(source, rest, depth);
        } else if (word == "error") {
            error(source.file, source.line, "#error " + rest);
        }
    }

    // Serves both #include and .include. Quotes and angle brackets are treated alike and search
    // the same places.
    void include(const SourceLine& source, const std::string& operand, int depth) {
        std::string name = trim(operand);
        if (name.size() >= 2 && ((name.front() == '"' && name.back() == '"') ||
                                 (name.front() == '<' && name.back() == '>')))
            name = name.substr(1, name.size() - 2);
        else {
            error(source.file, source.line, "expected a quoted file name after include");
            return;
        }
        if (depth >= kMaxIncludeDepth) {
            error(source.file, source.line, "includes nested too deeply");
            return;
        }
        // The depth limit alone is not enough: a file that includes itself twice could reach 2^32
        // inclusions on the deepest of 32 levels.
        if (out_.includes.size() >= kMaxIncludes)
            throw Overflow{"more than " + std::to_string(kMaxIncludes) + " includes"};
        std::string path = findInclude(source.file, name);
        std::string reason;
        // When no candidate was found the reason stays empty, and the message ends after the file
        // name.
        std::optional<std::string> text = path.empty() ? std::nullopt : readFile(path, reason);
        if (!text) {
            error(source.file, source.line,
                  "cannot open include file '" + name + "'" +
                      (reason.empty() ? std::string() : ": " + reason));
            return;
        }
        // Added before the file is processed, so the list is in the order of opening, with a file
        // that is included twice listed twice. The cap above relies on its size.
        out_.includes.push_back(path);
        // The path found becomes the file name of the lines inside, so their errors name it and
        // their own relative includes start from its directory.
        processFile(path, *text, depth + 1);
    }

    // An absolute name is tried as it is. Otherwise the directory of the including file comes
    // first, then the include directories in their order, and the first regular file wins. For
    // "src/a.p" and "b.inc" the first try is "src/b.inc". An empty result means nothing was found.
    std::string findInclude(const std::string& from, const std::string& name) {
        namespace fs = std::filesystem;
        std::vector<fs::path> candidates;
        if (fs::path(name).is_absolute())
            candidates.push_back(name);
        else {
            candidates.push_back(fs::path(from).parent_path() / name);
            for (const std::string& dir : includeDirs_)
                candidates.push_back(fs::path(dir) / name);
        }
        for (const fs::path& candidate : candidates) {
            // With an error code the test does not throw on a file system error; such a candidate
            // just counts as no match.
            std::error_code ec;
            if (fs::is_regular_file(candidate, ec))
                return candidate.string();
        }
        return {};
    }

    struct DefineError {
        std::string message;
    };

    // Replaces #define names as the C preprocessor does: a replacement is scanned again for
    // further names, except the ones being expanded, so a name that refers to itself stays.
    std::string substituteDefines(const std::string& text) const {
        if (defines_.empty())
            return text;
        std::set<std::string> expanding;
        std::string out;
        expandInto(text, expanding, out);
        return out;
    }

    // Appends the expansion of `text` to `out`, which all levels share. With A defined as "B + 1"
    // and B as "A", the text "A" opens A, then B, finds A already open and leaves it, giving "A +
    // 1".
    void expandInto(const std::string& text, std::set<std::string>& expanding,
                    std::string& out) const {
        if (expanding.size() > static_cast<size_t>(kMaxDefineDepth))
            throw DefineError{"#define names nested more than " + std::to_string(kMaxDefineDepth) +
                              " deep"};
        for (size_t i = 0; i < text.size();) {
            // Tested at each step because names that double at every level grow the text
            // exponentially long before the nesting limit is met.
            if (out.size() > kMaxLineBytes)
                throw DefineError{"#define expansion longer than " + std::to_string(kMaxLineBytes) +
                                  " bytes"};
            if (text[i] == '"') {
                size_t close = text.find('"', i + 1);
                size_t end = close == std::string::npos ? text.size() : close + 1;
                out += text.substr(i, end - i);
                i = end;
            } else if (isIdentifierStart(text[i]) && (i == 0 || !isIdentifierChar(text[i - 1]))) {
                size_t end = i;
                while (end < text.size() && isIdentifierChar(text[end]))
                    ++end;
                std::string name = text.substr(i, end - i);
                auto found = defines_.find(name);
                // A word right after a dot is a suffix or directive name and stays: a #define of
                // b0 leaves "r1.b0" alone.
                bool afterDot = i > 0 && text[i - 1] == '.';
                if (found != defines_.end() && !afterDot && !expanding.count(name)) {
                    expanding.insert(name);
                    expandInto(found->second, expanding, out);
                    // Closed again, so that a later use of the same name in this line is replaced
                    // too.
                    expanding.erase(name);
                } else {
                    out += name;
                }
                i = end;
            } else {
                out += text[i++];
            }
        }
    }

    void startMacro(const SourceLine& source, const std::string& rest) {
        auto [name, paramText] = splitWord(rest);
        if (name.empty()) {
            error(source.file, source.line, ".macro without a name");
            return;
        }
        Macro macro;
        for (const std::string& param : splitParams(paramText)) {
            // "n=4" gives the name "n" and the default "4"; without '=' the whole piece is the
            // name and the default is empty.
            size_t eq = param.find('=');
            macro.params.push_back(
                {param.substr(0, eq), eq == std::string::npos ? "" : param.substr(eq + 1)});
        }
        recording_ = true;
        // Macro names ignore case because they are stored and looked up in lower case. An earlier
        // macro of that name is replaced with its body.
        recordingName_ = lower(name);
        macros_[recordingName_] = std::move(macro);
    }

    // The first .endm ends the recording. A .macro line inside a body is stored like any other and
    // takes effect when the body is expanded.
    void record(const SourceLine& source, const std::string& directive) {
        if (directive == ".endm") {
            recording_ = false;
            return;
        }
        macros_[recordingName_].body.push_back(source);
    }

    // Expands "label: name args" when `name` is a macro; the labels stay on their own line.
    bool expandMacroCall(const SourceLine& source, const std::string& text, int depth) {
        std::string rest = text;
        std::string labels;
        // Peels off leading labels: "a: b: mac 1" leaves "a: b: " in labels and "mac 1" in rest.
        // If no macro follows, false is returned with nothing written, and the caller keeps the
        // line whole.
        for (;;) {
            auto [word, after] = splitWord(rest);
            if (!word.empty() && !after.empty() && after[0] == ':' && word[0] != '.') {
                labels += word + ": ";
                rest = trim(after.substr(1));
                continue;
            }
            break;
        }
        auto [name, argText] = splitWord(rest);
        auto found = macros_.find(lower(name));
        if (found == macros_.end())
            return false;
        if (!labels.empty())
            out_.lines.push_back({source.file, source.line, trim(labels)});
        if (depth >= kMaxMacroDepth) {
            error(source.file, source.line, "macros nested too deeply");
            return true;
        }
        // A copy: the body may define this very macro again while it is being expanded.
        const Macro macro = found->second;
        std::vector<std::string> args = splitTopLevelCommas(argText);
        // Fewer arguments than parameters are allowed; a missing or empty one takes the default.
        if (args.size() > macro.params.size()) {
            error(source.file, source.line, "too many arguments to macro '" + name + "'");
            return true;
        }
        // Numbered from 1 and taken before the body is expanded, so a nested call gets a number of
        // its own. A label written as "loop\@" thus differs from one expansion to the next.
        int invocation = ++macroInvocations_;
        for (const SourceLine& bodyLine : macro.body) {
            if (stopped())
                return true;
            std::string line = bodyLine.text;
            for (size_t p = 0; p < macro.params.size(); ++p) {
                const std::string& value =
                    p < args.size() && !args[p].empty() ? args[p] : macro.params[p].defaultValue;
                line = replaceAll(line, "\\" + macro.params[p].name, value);
            }
            line = replaceAll(line, "\\@", std::to_string(invocation));
            // Must come after the parameters are replaced, since the separator is what ends the
            // name. With channel = 3, "CH\channel\()_BIT" becomes "CH3\()_BIT" and then "CH3_BIT";
            // removed earlier, it would leave the unknown name "\channel_BIT".
            line = removeSeparators(line);
            // Errors inside an expansion point at the line that called the macro.
            processLine({source.file, source.line, line}, depth + 1);
        }
        return true;
    }

    // "\()" ends a parameter name inside a longer word (DIGITAL_CH\channel\()_BIT) and
    // expands to nothing.
    static std::string removeSeparators(const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text.compare(i, 3, "\\()") == 0)
                i += 2;
            else
                out += text[i];
        }
        return out;
    }

    // Replaces every `from` that is not the start of a longer name, in one pass.
    static std::string replaceAll(const std::string& text, const std::string& from,
                                  const std::string& to) {
        // `copied` marks how far the input has been taken over. Inserted text is not searched
        // again, so a value that contains `from` cannot loop. Replacing "\a" by 1 in "\a + \ab"
        // gives "1 + \ab".
        std::string out;
        size_t copied = 0;
        for (size_t at = 0; (at = text.find(from, at)) != std::string::npos;) {
            size_t end = at + from.size();
            bool partOfLongerName =
                from != "\\@" && end < text.size() && isIdentifierChar(text[end]);
            if (!partOfLongerName) {
                out.append(text, copied, at - copied);
                out += to;
                copied = end;
                // Tested within the loop, because a long argument used many times in one line
                // could otherwise fill the memory before the line is counted.
                if (out.size() > kMaxLineBytes)
                    throw Overflow{"a line longer than " + std::to_string(kMaxLineBytes) +
                                   " bytes after expansion"};
            }
            at = end;
        }
        out.append(text, copied, std::string::npos);
        return out;
    }

    const std::vector<std::string>& includeDirs_;
    Preprocessed out_;
    std::map<std::string, std::string> defines_;
    std::map<std::string, Macro> macros_;
    // The innermost open block is last.
    std::vector<Frame> conditions_;
    bool recording_ = false;
    std::string recordingName_;
    int macroInvocations_ = 0;
    bool ended_ = false;   // .end seen
    bool aborted_ = false; // an overall cap exceeded
    size_t linesProcessed_ = 0;
    size_t bytesProcessed_ = 0;
};

} // namespace

// Each call builds a new object, so no defines or macros carry over from one source to the next.
// `name` appears in the errors, and its directory is the first place searched for relative
// includes.
Preprocessed preprocess(const std::string& name, const std::string& text,
                        const std::vector<std::string>& includeDirs) {
    return Preprocessor(includeDirs).run(name, text);
}

} // namespace pru
