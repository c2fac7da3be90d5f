// SQL dialect layer. The statement is split into tokens (literals,
// identifiers, parameters and comments stay whole), the tokens are nested
// into a tree at the parentheses, and each level is rewritten bottom-up:
// first function calls and special words, then "+"/"||" concatenation, then
// the select-level forms (first rows, no-table selects, table hints).
#include "kdt/compat_banco.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <vector>

#include "kdt/dates.h"

namespace kdt {
namespace {

// The target dialect. Unknown is no error: CompatBanco then gives the statement back as it came,
// and the date functions fall to their default form, which Firebird shares.
enum class Kind { Firebird, SqlServer, Oracle, Unknown };

// Blanks and letter case do not count, so "SQL Server" and "sqlserver" give the same kind. The
// Firebird kind answers to the name INTERBASE; a name outside the three compared here gives
// Unknown.
Kind KindOf(std::string_view banco) {
    std::string k;
    for (char c : banco)
        if (!std::isspace(static_cast<unsigned char>(c))) k += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (k == "INTERBASE") return Kind::Firebird;
    if (k == "SQLSERVER") return Kind::SqlServer;
    if (k == "ORACLE") return Kind::Oracle;
    return Kind::Unknown;
}

std::string Upper(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

// The sizes are compared first because std::equal gets no end for b and would read past a shorter
// one.
bool IEq(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

// ---------------------------------------------------------------- tokens

enum class Tk { Space, Comment, String, QIdent, Param, Number, Word, Punct };

// The text is the exact source spelling, with quotes, blanks and comment marks included, so
// joining the tokens again gives the statement back character by character.
struct Token {
    Tk kind;
    std::string text;
};

// Bytes from 0x80 up count as letters, so a name with accented letters stays one word whatever its
// encoding. "@" and "#" let names such as @@SPID or a temporary table's #T start a word.
bool WordStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '#' ||
           static_cast<unsigned char>(c) >= 0x80;
}
bool WordChar(char c) { return WordStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '$'; }

// Cuts the text into tokens without losing a character: each turn of the loop takes at least one
// character and pushes exactly what it took. The order of the tests matters, since comments,
// literals and parameters must be recognised before their first character could pass for
// punctuation.
std::vector<Token> Tokenize(std::string_view s) {
    std::vector<Token> out;
    std::size_t i = 0;
    const std::size_t n = s.size();
    auto push = [&](Tk k, std::size_t from, std::size_t to) { out.push_back({k, std::string(s.substr(from, to - from))}); };
    while (i < n) {
        const char c = s[i];
        const std::size_t start = i;
        if (std::isspace(static_cast<unsigned char>(c))) {
            while (i < n && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
            push(Tk::Space, start, i);
        } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
            while (i < n && s[i] != '\n') ++i;
            push(Tk::Comment, start, i);
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            // A block comment without its end mark runs to the end of the text.
            const std::size_t end = s.find("*/", i + 2);
            i = end == std::string_view::npos ? n : end + 2;
            push(Tk::Comment, start, i);
        } else if (c == '\'' || c == '"') {
            ++i;
            while (i < n) {
                if (s[i] == c) {
                    // A doubled quote is an escaped one and does not end the literal: 'it''s' is
                    // one token. A literal whose closing quote is absent runs to the end of the
                    // text.
                    if (i + 1 < n && s[i + 1] == c) { i += 2; continue; }
                    ++i;
                    break;
                }
                ++i;
            }
            push(c == '\'' ? Tk::String : Tk::QIdent, start, i);
        } else if (c == ':' && i + 1 < n && (WordStart(s[i + 1]) || std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            // A colon starts a parameter only when a name or a digit follows it, so ":=" and "::"
            // reach the punctuation branch below and stay operators.
            ++i;
            while (i < n && WordChar(s[i])) ++i;
            push(Tk::Param, start, i);
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            while (i < n && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
            // The exponent belongs to the number only when digits follow it: "1e-5" is one token,
            // while "2E" gives the number 2 and the word E.
            if (i < n && (s[i] == 'e' || s[i] == 'E')) {
                std::size_t j = i + 1;
                if (j < n && (s[j] == '+' || s[j] == '-')) ++j;
                if (j < n && std::isdigit(static_cast<unsigned char>(s[j]))) {
                    i = j;
                    while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
                }
            }
            push(Tk::Number, start, i);
        } else if (WordStart(c)) {
            // Qualified names (ALIAS.COLUMN, SEQ.NEXTVAL, A.*) are one word.
            for (;;) {
                while (i < n && WordChar(s[i])) ++i;
                // The qualifier stays in the word, so the later comparisons see the whole name: a
                // column T.FIRST is not the keyword FIRST, and a call A.DAY(x) is not taken for
                // DAY(x).
                if (i + 1 < n && s[i] == '.' && (WordStart(s[i + 1]) || s[i + 1] == '*')) {
                    ++i;
                    if (s[i] == '*') { ++i; break; }
                    continue;
                }
                break;
            }
            push(Tk::Word, start, i);
        } else {
            // Two-character operators have to be single tokens, because later steps compare a
            // token with "||" or "<=" as a whole.
            static const char* const two[] = {"||", "<>", "<=", ">=", "!=", ":=", "::"};
            std::size_t len = 1;
            for (const char* t : two)
                if (s.substr(i, 2) == t) len = 2;
            i += len;
            push(Tk::Punct, start, i);
        }
    }
    return out;
}

// ---------------------------------------------------------------- tree

struct Node {
    Token tok;                 // for a group: unused
    bool group = false;        // a parenthesised part
    bool closed = true;        // the group had its ")"
    std::vector<Node> kids;    // group content, without the parentheses
};
using Seq = std::vector<Node>;

// Nests the tokens from i on. A nested call stops at the ")" that closes it and leaves i there for
// the caller to step over; reaching the end of the tokens instead means the group was left open.
// At the top level a ")" without its partner is kept as an ordinary token, so unbalanced text
// still comes out as it went in.
Seq BuildTree(const std::vector<Token>& toks, std::size_t& i, bool nested) {
    Seq seq;
    while (i < toks.size()) {
        const Token& t = toks[i];
        if (t.kind == Tk::Punct && t.text == "(") {
            ++i;
            Node g;
            g.group = true;
            g.kids = BuildTree(toks, i, true);
            if (i < toks.size()) ++i;  // the ")"
            else g.closed = false;
            seq.push_back(std::move(g));
            continue;
        }
        if (t.kind == Tk::Punct && t.text == ")" && nested) return seq;
        seq.push_back(Node{t, false, true, {}});
        ++i;
    }
    return seq;
}

Seq Parse(std::string_view text) {
    const auto toks = Tokenize(text);
    std::size_t i = 0;
    return BuildTree(toks, i, false);
}

// A group that was open in the source gets no ")" here. Select also relies on this when it writes
// an opening parenthesis and its closing one as separate pieces.
void Flatten(const Seq& seq, std::string& out) {
    for (const Node& n : seq) {
        if (n.group) {
            out += '(';
            Flatten(n.kids, out);
            if (n.closed) out += ')';
        } else {
            out += n.tok.text;
        }
    }
}

std::string Text(const Seq& seq) {
    std::string s;
    Flatten(seq, s);
    return s;
}

// Blanks and comments stay in the sequence so that the output keeps them, but they must not come
// between two words that belong together. The steps below therefore move with Next and Prev
// instead of adding one to an index.
bool Significant(const Node& n) { return n.group || (n.tok.kind != Tk::Space && n.tok.kind != Tk::Comment); }
bool IsWord(const Node& n, std::string_view w) { return !n.group && n.tok.kind == Tk::Word && IEq(n.tok.text, w); }
bool IsPunct(const Node& n, std::string_view p) { return !n.group && n.tok.kind == Tk::Punct && n.tok.text == p; }

// Index of the next / previous significant node, or kNenhum.
constexpr std::size_t kNenhum = static_cast<std::size_t>(-1);
// The index given must be a real one: kNenhum plus one wraps to 0 and the search would start over
// from the beginning. Callers therefore test a result against kNenhum before going on from it.
std::size_t Next(const Seq& s, std::size_t i) {
    for (std::size_t j = i + 1; j < s.size(); ++j)
        if (Significant(s[j])) return j;
    return kNenhum;
}
// The condition tests j before lowering it, so a start at index 0 ends at once with kNenhum
// instead of wrapping below zero.
std::size_t Prev(const Seq& s, std::size_t i) {
    for (std::size_t j = i; j-- > 0;)
        if (Significant(s[j])) return j;
    return kNenhum;
}

std::string TrimBlanks(std::string s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Arguments of a call: the group's content split at its commas.
std::vector<std::string> Args(const Node& group) {
    // Commas inside inner parentheses belong to a nested group and do not split here: "(F(a, b),
    // c)" gives two arguments, "F(a, b)" and "c". The texts are trimmed at both ends.
    std::vector<std::string> args;
    Seq cur;
    for (const Node& n : group.kids) {
        if (IsPunct(n, ",")) {
            args.push_back(TrimBlanks(Text(cur)));
            cur.clear();
        } else {
            cur.push_back(n);
        }
    }
    // The last argument has no comma after it and is added here. "()" gives no argument at all,
    // while "(a,)" gives two, the second one empty.
    if (!cur.empty() || !args.empty()) args.push_back(TrimBlanks(Text(cur)));
    return args;
}

// Splits a group's content at a top-level keyword: "a IN b", "x FROM a FOR b".
// Answers the parts before and after each keyword in order; nullopt when the
// first keyword is missing.
std::optional<std::vector<std::string>> SplitAt(const Node& group, std::initializer_list<std::string_view> words) {
    // The keywords are looked for one after the other, each once, so with FROM and FOR the content
    // "x FROM 2 FOR 3" gives x, 2 and 3, and "x FROM 2" gives two parts. "x FOR 3" gives nullopt,
    // since FROM is awaited first. Callers check the number of parts to know which keywords were
    // there.
    std::vector<std::string> parts;
    Seq cur;
    auto it = words.begin();
    for (const Node& n : group.kids) {
        if (it != words.end() && IsWord(n, *it)) {
            parts.push_back(TrimBlanks(Text(cur)));
            cur.clear();
            ++it;
            continue;
        }
        cur.push_back(n);
    }
    if (parts.empty()) return std::nullopt;
    parts.push_back(TrimBlanks(Text(cur)));
    return parts;
}

// ---------------------------------------------------------------- rules

class Adapter {
public:
    explicit Adapter(Kind k) : kind_(k) {}

    // `typeFirst`: the level is the argument list of CONVERT, whose first
    // argument is a type ("CHAR(10)" there is not the function CHAR).
    void Level(Seq& seq, bool typeFirst = false) {
        // Inner levels are rewritten before the outer one. When a call is rewritten, the argument
        // texts it copies are therefore already in the target's dialect and need no second visit.
        for (std::size_t i = 0; i < seq.size(); ++i) {
            if (!seq[i].group) continue;
            const std::size_t p = Prev(seq, i);
            const bool convert = p != kNenhum && (IsWord(seq[p], "CONVERT") || IsWord(seq[p], "TRY_CONVERT"));
            Level(seq[i].kids, convert);
        }
        // Each step works on the sequence as the one before left it. The forms of whole statements
        // come first, and Concatenation runs after Calls, so it judges a call by the name it has
        // in the target, such as ASCII_CHAR or CHR.
        Changes(seq);
        TableAliases(seq);
        NullsOrder(seq);
        StartingWith(seq);
        Calls(seq, typeFirst);
        Concatenation(seq);
        Limits(seq);
        Selects(seq);
    }

private:
    Kind kind_;

    // Brings the spellings of a date unit to one name, with or without quotes and in either letter
    // case: "dd" and "'DAY'" both give DAY. Here M and MM are months while MI and N are minutes. A
    // unit outside the table gives nullopt, and the calls that use it are then left as written.
    static std::optional<std::string> DateUnit(std::string u) {
        u = Upper(TrimBlanks(std::move(u)));
        if (u.size() >= 2 && u.front() == '\'' && u.back() == '\'') u = u.substr(1, u.size() - 2);
        static const struct { const char* from; const char* to; } units[] = {
            {"YEAR", "YEAR"},     {"YY", "YEAR"},     {"YYYY", "YEAR"},         {"MONTH", "MONTH"},
            {"MM", "MONTH"},      {"M", "MONTH"},     {"DAY", "DAY"},           {"DD", "DAY"},
            {"D", "DAY"},         {"WEEK", "WEEK"},   {"WK", "WEEK"},           {"WW", "WEEK"},
            {"HOUR", "HOUR"},     {"HH", "HOUR"},     {"MINUTE", "MINUTE"},     {"MI", "MINUTE"},
            {"N", "MINUTE"},      {"SECOND", "SECOND"}, {"SS", "SECOND"},       {"S", "SECOND"},
            {"MILLISECOND", "MILLISECOND"}, {"MS", "MILLISECOND"}, {"WEEKDAY", "WEEKDAY"}, {"DW", "WEEKDAY"},
            {"DAYOFYEAR", "DAYOFYEAR"}, {"DY", "DAYOFYEAR"}, {"Y", "DAYOFYEAR"},
        };
        for (const auto& x : units)
            if (u == x.from) return std::string(x.to);
        return std::nullopt;
    }

    // Rewrites one call; nullopt keeps it.
    std::optional<std::string> Call(const std::string& name, const Node& g) {
        // The branches are tried in order and the first one that answers wins. They match on the
        // name and the number of arguments; a call that already has the target's name, or a form
        // without a translation, answers nullopt, so its own spelling and spacing stay untouched.
        const std::string f = Upper(name);
        const auto a = Args(g);
        const bool fb = kind_ == Kind::Firebird, ss = kind_ == Kind::SqlServer, ora = kind_ == Kind::Oracle;

        if ((f == "ISNULL" || f == "NVL") && a.size() == 2) {
            const char* to = fb ? "COALESCE" : ss ? "ISNULL" : "NVL";
            if (f == to) return std::nullopt;
            return std::string(to) + "(" + a[0] + ", " + a[1] + ")";
        }
        if (f == "GETDATE" && a.empty()) {
            if (fb) return "CURRENT_TIMESTAMP";
            if (ora) return "SYSDATE";
            return std::nullopt;
        }
        // The quotes are part of the argument's text, hence the comparison with a quoted word.
        // Other USERENV settings match no branch and are kept.
        if (f == "USERENV" && a.size() == 1 && IEq(a[0], "'SESSIONID'")) {
            if (fb) return "CURRENT_CONNECTION";
            if (ss) return "@@SPID";
            return std::nullopt;
        }
        if (f == "SYSDATETIME" && a.empty()) {
            if (fb) return "CURRENT_TIMESTAMP";
            if (ora) return "SYSDATE";
            return std::nullopt;
        }
        // Characters and their codes.
        if ((f == "CHAR" || f == "CHR" || f == "ASCII_CHAR") && a.size() == 1) {
            const char* to = fb ? "ASCII_CHAR" : ss ? "CHAR" : "CHR";
            if (f == to) return std::nullopt;
            return std::string(to) + "(" + a[0] + ")";
        }
        if ((f == "ASCII" || f == "ASCII_VAL") && a.size() == 1) {
            const char* to = fb ? "ASCII_VAL" : "ASCII";
            if (f == to) return std::nullopt;
            return std::string(to) + "(" + a[0] + ")";
        }
        // Left and right parts, repeated text, blanks, joined texts, IIF.
        if ((f == "LEFT" || f == "RIGHT") && a.size() == 2 && ora) {
            if (f == "LEFT") return "SUBSTR(" + a[0] + ", 1, " + a[1] + ")";
            // The start is counted from the length: RIGHT('ABCDE', 2) starts at 5 - 2 + 1 = 4 and
            // gives DE. GREATEST covers a count longer than the text: RIGHT('ABC', 5) would start
            // at -1, which Oracle counts from the end and which would give only C, so 1 is used
            // and the whole text comes back.
            return "SUBSTR(" + a[0] + ", GREATEST(LENGTH(" + a[0] + ") - (" + a[1] + ") + 1, 1))";
        }
        // Repetition is written as padding a text with itself up to n times its length:
        // REPLICATE('AB', 3) pads AB to 6 characters and gives ABABAB. The count is put in
        // parentheses so that a sum in it is multiplied as a whole.
        if (f == "REPLICATE" && a.size() == 2 && !ss)
            return "RPAD(" + a[0] + ", (" + a[1] + ") * " + (fb ? "CHAR_LENGTH(" : "LENGTH(") + a[0] + "), " + a[0] + ")";
        if (f == "SPACE" && a.size() == 1 && !ss) return std::string(fb ? "RPAD(''" : "RPAD(' '") + ", " + a[0] + ")";
        if (f == "CONCAT" && a.size() >= 2 && !ss) {
            // CONCAT reads a null as an empty text; Oracle's "||" does too.
            std::string r = "(";
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (i) r += " || ";
                // Only Firebird needs the difference: a literal cannot be null and goes in bare,
                // while another argument is wrapped in COALESCE, because one null operand would
                // make the whole "||" null.
                const bool literal = a[i].size() >= 2 && a[i].front() == '\'' && a[i].back() == '\'';
                if (!fb || literal) {
                    r += a[i];
                } else {
                    // TypeParameters casts only parameters that stand directly beside "||". This
                    // one sits inside COALESCE, out of its sight, so its cast is written here.
                    const std::string x = !a[i].empty() && a[i].front() == ':' ? "CAST(" + a[i] + " AS VARCHAR(4000))" : a[i];
                    r += "COALESCE(" + x + ", '')";
                }
            }
            return r + ")";
        }
        if (f == "IIF" && a.size() == 3 && ora) return "CASE WHEN " + a[0] + " THEN " + a[1] + " ELSE " + a[2] + " END";
        if (f == "EOMONTH" && a.size() == 1 && !ss) {
            if (ora) return "TRUNC(LAST_DAY(" + a[0] + "))";
            // The last day of the month is reached from the same day one month later by going back
            // as many days as that date's day number: 15 January becomes 15 February, and 15 days
            // before it is 31 January.
            const std::string next = "DATEADD(MONTH, 1, " + a[0] + ")";
            return "CAST(DATEADD(DAY, -EXTRACT(DAY FROM " + next + "), " + next + ") AS DATE)";
        }
        // Text search: needle a, text b, optional start c.
        std::optional<std::vector<std::string>> search;
        // The three spellings of a text search are brought to one list, needle first, then the
        // text, then the optional start. The target's own form is written from that list below.
        if (f == "CHARINDEX" && (a.size() == 2 || a.size() == 3)) search = a;
        if (f == "POSITION") {
            if (a.size() == 2 || a.size() == 3) search = a;
            else if (auto p = SplitAt(g, {"IN"}); p && p->size() == 2) search = *p;
        }
        if (f == "INSTR" && (a.size() == 2 || a.size() == 3)) {
            // INSTR names the text before the needle, the reverse of the other two, so the first
            // two arguments change places here and change back when the target is Oracle.
            std::vector<std::string> v{a[1], a[0]};
            if (a.size() == 3) v.push_back(a[2]);
            search = v;
        }
        if (search) {
            const auto& v = *search;
            const std::string start = v.size() == 3 ? ", " + v[2] : "";
            // POSITION(a, b) already suits Firebird and is kept. POSITION(a IN b) has no comma,
            // counts as one argument and is written anew with commas.
            if (fb) return f == "POSITION" && a.size() >= 2 ? std::nullopt
                                                           : std::optional<std::string>("POSITION(" + v[0] + ", " + v[1] + start + ")");
            if (ss) return f == "CHARINDEX" ? std::nullopt : std::optional<std::string>("CHARINDEX(" + v[0] + ", " + v[1] + start + ")");
            return f == "INSTR" ? std::nullopt : std::optional<std::string>("INSTR(" + v[1] + ", " + v[0] + start + ")");
        }
        if (a.size() == 1 && (f == "LEN" || f == "LENGTH" || f == "CHAR_LENGTH" || f == "CHARACTER_LENGTH")) {
            if (f == "LEN") {
                // LEN does not count trailing blanks, while the length functions of the other two
                // kinds do; trimming the right end first gives the same number for 'AB ', which is
                // 2.
                if (fb) return "CHAR_LENGTH(TRIM(TRAILING FROM " + a[0] + "))";
                if (ora) return "LENGTH(RTRIM(" + a[0] + "))";
                return std::nullopt;
            }
            if (ss) return "LEN(" + a[0] + ")";
            if (fb && f == "LENGTH") return "CHAR_LENGTH(" + a[0] + ")";
            if (ora && f != "LENGTH") return "LENGTH(" + a[0] + ")";
            return std::nullopt;
        }
        // Substring: text x, start s, optional length l.
        std::optional<std::vector<std::string>> sub;
        if (f == "SUBSTRING") {
            if (a.size() == 3) sub = a;
            else if (auto p = SplitAt(g, {"FROM", "FOR"}); p && (p->size() == 2 || p->size() == 3)) sub = *p;
        }
        if (f == "SUBSTR" && (a.size() == 2 || a.size() == 3)) sub = a;
        if (sub) {
            const auto& v = *sub;
            // The form with FROM and FOR has no commas of its own, so Args sees one single
            // argument; that is how it is told from SUBSTRING(x, s, l).
            const bool isFbForm = f == "SUBSTRING" && a.size() == 1;
            if (fb) {
                if (isFbForm) return std::nullopt;
                return "SUBSTRING(" + v[0] + " FROM " + v[1] + (v.size() == 3 ? " FOR " + v[2] : "") + ")";
            }
            if (ss) {
                if (f == "SUBSTRING" && a.size() == 3) return std::nullopt;
                // SQL Server's SUBSTRING requires a length. Where the source gives none, the
                // largest int is written, so the text is taken to its end.
                return "SUBSTRING(" + v[0] + ", " + v[1] + ", " + (v.size() == 3 ? v[2] : "2147483647") + ")";
            }
            if (f == "SUBSTR") return std::nullopt;
            return "SUBSTR(" + v[0] + ", " + v[1] + (v.size() == 3 ? ", " + v[2] : "") + ")";
        }
        if ((f == "LTRIM" || f == "RTRIM") && a.size() == 1) {
            if (fb) return std::string("TRIM(") + (f == "LTRIM" ? "LEADING" : "TRAILING") + " FROM " + a[0] + ")";
            return std::nullopt;
        }
        if (f == "TRIM" && a.size() == 1 && ss) {
            // A FROM inside the parentheses marks the long form, whose part before it says which
            // side to trim. Without FROM the call is a plain TRIM(x), written as a trim of both
            // sides.
            if (auto p = SplitAt(g, {"FROM"})) {
                const std::string how = Upper((*p)[0]);
                const std::string& x = (*p)[1];
                if (how == "LEADING") return "LTRIM(" + x + ")";
                if (how == "TRAILING") return "RTRIM(" + x + ")";
                if (how == "BOTH" || how.empty()) return "LTRIM(RTRIM(" + x + "))";
                return std::nullopt;  // trimming other characters
            }
            return "LTRIM(RTRIM(" + a[0] + "))";
        }
        if (f == "DATEADD") {
            // The comma form and Firebird's "amount unit TO date" both end in this list of three
            // texts, so the code after it has to know only one form. When the unit is not
            // recognised the list stays empty and the call is kept.
            std::optional<std::vector<std::string>> d;  // unit, amount, date
            if (a.size() == 3) {
                if (auto u = DateUnit(a[0])) d = std::vector<std::string>{*u, a[1], a[2]};
            } else if (auto p = SplitAt(g, {"TO"}); p && p->size() == 2) {
                // "<amount> <unit> TO <date>": the unit is the amount's last word.
                const std::string& left = (*p)[0];
                // The amount may itself contain blanks, so the cut is at the last one: "A + 1 DAY"
                // gives the unit DAY and the amount "A + 1".
                const auto cut = left.find_last_of(" \t\r\n");
                if (cut != std::string::npos)
                    if (auto u = DateUnit(left.substr(cut + 1))) d = std::vector<std::string>{*u, TrimBlanks(left.substr(0, cut)), (*p)[1]};
            }
            if (!d) return std::nullopt;
            // Adding weekdays or days of the year amounts to adding days, so both go on as DAY.
            if ((*d)[0] == "WEEKDAY" || (*d)[0] == "DAYOFYEAR") (*d)[0] = "DAY";
            const std::string& unit = (*d)[0];
            const std::string& amount = (*d)[1];
            const std::string& date = (*d)[2];
            if (!ora) return "DATEADD(" + unit + ", " + amount + ", " + date + ")";
            // Oracle adds numbers to a date as days, so shorter units become fractions of a day:
            // 30 minutes are (30) / 1440. The parentheses keep an amount such as "A + B" together
            // under the division or product. Months and years go through ADD_MONTHS because their
            // length varies.
            if (unit == "DAY") return "(" + date + " + (" + amount + "))";
            if (unit == "WEEK") return "(" + date + " + (" + amount + ") * 7)";
            if (unit == "HOUR") return "(" + date + " + (" + amount + ") / 24)";
            if (unit == "MINUTE") return "(" + date + " + (" + amount + ") / 1440)";
            if (unit == "SECOND") return "(" + date + " + (" + amount + ") / 86400)";
            if (unit == "MILLISECOND") return "(" + date + " + (" + amount + ") / 86400000)";
            if (unit == "MONTH") return "ADD_MONTHS(" + date + ", " + amount + ")";
            if (unit == "YEAR") return "ADD_MONTHS(" + date + ", (" + amount + ") * 12)";
            return std::nullopt;
        }
        if (f == "DATEDIFF" && a.size() == 3) {
            // The number of unit boundaries crossed from a[1] to a[2]; weeks
            // begin on Sunday (1899-12-31 was one).
            auto u = DateUnit(a[0]);
            // For a difference of dates these two units also count plain days.
            if (u && (*u == "WEEKDAY" || *u == "DAYOFYEAR")) u = "DAY";
            if (!u) return std::nullopt;
            const std::string& x = a[1];
            const std::string& y = a[2];
            if (ora) {
                // Both dates are cut to the unit before the subtraction, so boundaries are counted
                // and not elapsed time: from 23:50 to 00:10 of the next day is 1 day. Months,
                // hours and minutes below follow the same idea.
                if (*u == "DAY") return "(TRUNC(" + y + ") - TRUNC(" + x + "))";
                if (*u == "WEEK")
                    return "(TRUNC((TRUNC(" + y + ") - DATE '1899-12-31') / 7) - TRUNC((TRUNC(" + x +
                           ") - DATE '1899-12-31') / 7))";
                if (*u == "MONTH") return "MONTHS_BETWEEN(TRUNC(" + y + ", 'MM'), TRUNC(" + x + ", 'MM'))";
                if (*u == "YEAR") return "(EXTRACT(YEAR FROM " + y + ") - EXTRACT(YEAR FROM " + x + "))";
                // The difference is a fraction of a day, and multiplying it back may not give an
                // exact integer; ROUND restores the whole count.
                if (*u == "HOUR") return "ROUND((TRUNC(" + y + ", 'HH24') - TRUNC(" + x + ", 'HH24')) * 24)";
                if (*u == "MINUTE") return "ROUND((TRUNC(" + y + ", 'MI') - TRUNC(" + x + ", 'MI')) * 1440)";
                if (*u == "SECOND") return "ROUND((CAST(" + y + " AS DATE) - CAST(" + x + " AS DATE)) * 86400)";
                return std::nullopt;
            }
            // Weeks are counted as whole sevens of days since a Sunday, as for Oracle above. A
            // Saturday is 6 days after its Sunday and 6 / 7 gives 0; the next day is 7 days after
            // it and gives 1, so the step from Saturday to Sunday counts as one week.
            if (fb && *u == "WEEK")
                return "(DATEDIFF(DAY, DATE '1899-12-31', " + y + ") / 7 - DATEDIFF(DAY, DATE '1899-12-31', " + x +
                       ") / 7)";
            return "DATEDIFF(" + *u + ", " + x + ", " + y + ")";
        }
        if ((f == "YEAR" || f == "MONTH" || f == "DAY") && a.size() == 1) {
            if (ss) return std::nullopt;
            return "EXTRACT(" + f + " FROM " + a[0] + ")";
        }
        if (f == "DATEPART" && a.size() == 2 && !ss) {
            auto u = DateUnit(a[0]);
            // Units without a translation here leave the call as written.
            if (!u || *u == "WEEK" || *u == "MILLISECOND") return std::nullopt;
            const std::string& x = a[1];
            // Weekdays from 1 (Sunday) to 7; days of the year from 1.
            if (*u == "WEEKDAY")
                return fb ? "(EXTRACT(WEEKDAY FROM " + x + ") + 1)" : "(MOD(TRUNC(" + x + ") - DATE '1899-12-31', 7) + 1)";
            // Firebird numbers both weekdays and days of the year from 0, hence the added 1 in its
            // two forms. Oracle's DDD already starts at 1, and TO_NUMBER drops its leading zeros.
            // For Oracle's weekday, a Monday lies 1 day after the known Sunday, so MOD(1, 7) + 1
            // gives 2.
            if (*u == "DAYOFYEAR")
                return fb ? "(EXTRACT(YEARDAY FROM " + x + ") + 1)" : "TO_NUMBER(TO_CHAR(" + x + ", 'DDD'))";
            // Oracle extracts the time of day only from timestamps; whole seconds.
            if (ora && (*u == "HOUR" || *u == "MINUTE" || *u == "SECOND"))
                return "TO_NUMBER(TO_CHAR(" + x + ", '" + (*u == "HOUR" ? "HH24" : *u == "MINUTE" ? "MI" : "SS") + "'))";
            // Firebird's seconds carry a decimal part, which is cut so that a whole number comes
            // back.
            if (fb && *u == "SECOND") return "CAST(TRUNC(EXTRACT(SECOND FROM " + x + ")) AS INTEGER)";
            return "EXTRACT(" + *u + " FROM " + x + ")";
        }
        if (f == "EXTRACT" && ss) {
            if (auto p = SplitAt(g, {"FROM"}); p && p->size() == 2)
                if (auto u = DateUnit((*p)[0])) return "DATEPART(" + *u + ", " + (*p)[1] + ")";
            return std::nullopt;
        }
        if (f == "CONVERT" && (a.size() == 2 || a.size() == 3) && !ss) {
            const std::string type = Upper(a[0]);
            // The type is judged by how it begins, so VARCHAR(10) counts as text. A style number
            // is translated for text types only; with another type the call is kept.
            const bool text = type.rfind("VARCHAR", 0) == 0 || type.rfind("NVARCHAR", 0) == 0 ||
                              type.rfind("CHAR", 0) == 0 || type.rfind("NCHAR", 0) == 0;
            if (a.size() == 3) {
                if (!text) return std::nullopt;
                const std::string style = TrimBlanks(a[2]);
                const std::string& x = a[1];
                // The cast to TIME gives a text such as 08:15:00.0000, 13 characters long, of
                // which the first 8 are the time in whole seconds.
                if (style == "108" || style == "8") {
                    if (ora) return "TO_CHAR(" + x + ", 'HH24:MI:SS')";
                    return "SUBSTRING(CAST(CAST(" + x + " AS TIME) AS VARCHAR(13)) FROM 1 FOR 8)";
                }
                if (style == "120") {
                    if (ora) return "TO_CHAR(" + x + ", 'YYYY-MM-DD HH24:MI:SS')";
                    // The timestamp's text has 24 characters, the last five being the point and
                    // four decimals; the first 19 end at the seconds.
                    return "SUBSTRING(CAST(CAST(" + x + " AS TIMESTAMP) AS VARCHAR(24)) FROM 1 FOR 19)";
                }
                const char* pattern = DateStyle(style);
                if (!pattern) return std::nullopt;
                // The pattern's letters in capitals are Oracle's own format: dd/mm/yyyy becomes
                // DD/MM/YYYY.
                if (ora) return "TO_CHAR(" + x + ", '" + Upper(pattern) + "')";
                return DateText(pattern, x);
            }
            // An Oracle DATE also holds a time of day, so a conversion to a plain date has to cut
            // it off.
            if (ora && Upper(TrimBlanks(a[0])) == "DATE") return "TRUNC(CAST(" + a[1] + " AS DATE))";
            return "CAST(" + a[1] + " AS " + CastType(a[0]) + ")";
        }
        // A comma in the type does not disturb the count: in CAST(x AS NUMERIC(10, 2)) it lies in
        // a nested group, and the call still has one argument.
        if (f == "CAST" && a.size() == 1) {
            // The type is the last top-level word sequence after AS.
            const Seq& k = g.kids;
            std::size_t as = kNenhum;
            for (std::size_t i = 0; i < k.size(); ++i)
                if (IsWord(k[i], "AS")) as = i;
            if (as == kNenhum) return std::nullopt;
            const std::string expr = TrimBlanks(Text(Seq(k.begin(), k.begin() + static_cast<long>(as))));
            const std::string type = TrimBlanks(Text(Seq(k.begin() + static_cast<long>(as) + 1, k.end())));
            const std::string mapped = CastType(type);
            // An unchanged type leaves the whole call as it is, with its own spacing.
            if (mapped == type) return std::nullopt;
            return "CAST(" + expr + " AS " + mapped + ")";
        }
        return std::nullopt;
    }

    // The text of a date that CONVERT(varchar, x, style) gives, by style.
    static const char* DateStyle(const std::string& style) {
        // Styles below 100 mostly give a year of two digits and their partners from 100 on one of
        // four: 3 is dd/mm/yy and 103 is dd/mm/yyyy. Style 23 has four digits already. The styles
        // with a time of day are handled in Call before this table is read, and a style that is
        // not listed answers a null pointer.
        static const struct { const char* style; const char* pattern; } styles[] = {
            {"1", "mm/dd/yy"},     {"101", "mm/dd/yyyy"}, {"2", "yy.mm.dd"},   {"102", "yyyy.mm.dd"},
            {"3", "dd/mm/yy"},     {"103", "dd/mm/yyyy"}, {"4", "dd.mm.yy"},   {"104", "dd.mm.yyyy"},
            {"5", "dd-mm-yy"},     {"105", "dd-mm-yyyy"}, {"11", "yy/mm/dd"},  {"111", "yyyy/mm/dd"},
            {"12", "yymmdd"},      {"112", "yyyymmdd"},   {"23", "yyyy-mm-dd"},
        };
        for (const auto& x : styles)
            if (style == x.style) return x.pattern;
        return nullptr;
    }

    // Firebird: the date parts of x joined as the pattern (dd, mm, yy, yyyy
    // and separators) says.
    static std::string DateText(std::string_view pattern, const std::string& x) {
        // The first piece is recognised by the length, as only the "(" stands there; later ones
        // are joined with "||". For 17 December 2026 the pattern dd/mm/yy gives 17, /, 12, / and
        // 26.
        std::string r = "(";
        auto add = [&](const std::string& part) { r += (r.size() > 1 ? " || " : "") + part; };
        for (std::size_t i = 0; i < pattern.size();) {
            // The longer year must be tested first, otherwise yyyy would be read as yy twice.
            if (pattern.substr(i, 4) == "yyyy") {
                add("LPAD(EXTRACT(YEAR FROM " + x + "), 4, '0')");
                i += 4;
            } else if (pattern.substr(i, 2) == "yy") {
                // MOD keeps the last two digits, 2026 giving 26, and LPAD puts back the zero that
                // a year such as 2005 would lose. The same padding serves months and days below.
                add("LPAD(MOD(EXTRACT(YEAR FROM " + x + "), 100), 2, '0')");
                i += 2;
            } else if (pattern.substr(i, 2) == "mm") {
                add("LPAD(EXTRACT(MONTH FROM " + x + "), 2, '0')");
                i += 2;
            } else if (pattern.substr(i, 2) == "dd") {
                add("LPAD(EXTRACT(DAY FROM " + x + "), 2, '0')");
                i += 2;
            } else {
                add("'" + std::string(1, pattern[i]) + "'");
                ++i;
            }
        }
        return r + ")";
    }

    // A column type named in CAST/CONVERT, in the target's spelling.
    std::string CastType(const std::string& type) const {
        const std::string u = Upper(TrimBlanks(type));
        if (u == "DATETIME" || u == "SMALLDATETIME") {
            if (kind_ == Kind::Firebird) return "TIMESTAMP";
            if (kind_ == Kind::Oracle) return "DATE";
        }
        if (u == "TIMESTAMP" && kind_ == Kind::SqlServer) return "DATETIME";
        // A VARCHAR without a length means 30 characters in SQL Server's CAST and CONVERT, so that
        // length is written out for the kinds that need one.
        if ((u == "VARCHAR" || u == "NVARCHAR") && kind_ != Kind::SqlServer)
            return kind_ == Kind::Oracle ? "VARCHAR2(30)" : "VARCHAR(30)";
        // Eight characters are the length of the word VARCHAR2, so the cut keeps the size:
        // VARCHAR2(20) becomes VARCHAR(20).
        if (u.rfind("VARCHAR2", 0) == 0 && kind_ != Kind::Oracle) return "VARCHAR" + TrimBlanks(type).substr(8);
        return TrimBlanks(type);
    }

    // Puts the parsed text in place of the nodes from..to, both included. The number of nodes may
    // change, so indexes after the place and references into the sequence are no longer valid;
    // callers work out their index again from the change in size.
    void Replace(Seq& seq, std::size_t from, std::size_t to, const std::string& text) {
        Seq repl = Parse(text);
        seq.erase(seq.begin() + static_cast<long>(from), seq.begin() + static_cast<long>(to) + 1);
        seq.insert(seq.begin() + static_cast<long>(from), repl.begin(), repl.end());
    }

    // Whether the word at i names a type ("AS CHAR(10)", a column definition,
    // CONVERT's first argument) rather than calling a function.
    static bool NamesAType(const Seq& seq, std::size_t i, bool typeFirst) {
        // At the start of a level only the caller knows whether a type is expected. Elsewhere the
        // word before decides: in "NOME CHAR(10)" and in "AS CHAR(10)" it is a type, while after
        // SELECT, a comma or an operator it is the function.
        const std::size_t p = Prev(seq, i);
        if (p == kNenhum) return typeFirst;
        const Node& b = seq[p];
        return !b.group && b.tok.kind == Tk::Word && (IEq(b.tok.text, "AS") || !IsKeyword(b.tok.text));
    }

    void Calls(Seq& seq, bool typeFirst) {
        // After a replacement the loop goes on from the node after the first new one. Groups are
        // skipped, so the arguments of the new call are not rewritten a second time.
        for (std::size_t i = 0; i < seq.size(); ++i) {
            Node& n = seq[i];
            if (n.group || n.tok.kind != Tk::Word) continue;
            const std::size_t j = Next(seq, i);
            // A word and a closed group make a call. With an open group the arguments may be
            // incomplete, so the word is not handed to Call.
            if (j != kNenhum && seq[j].group && seq[j].closed) {
                // CHAR is the one name handled here that is both a type and a function of the
                // character codes; without this test a column of type CHAR(10) would become
                // CHR(10) or ASCII_CHAR(10).
                if (IEq(n.tok.text, "CHAR") && NamesAType(seq, i, typeFirst)) continue;
                if (auto r = Call(n.tok.text, seq[j])) Replace(seq, i, j, *r);
                continue;
            }
            // From here on the word has no arguments: these are the special words that the kinds
            // spell differently, some of which turn into a call in the target.
            const std::string w = Upper(n.tok.text);
            std::optional<std::string> r;
            if (w == "CURRENT_TIMESTAMP" && kind_ == Kind::Oracle) r = "SYSDATE";
            if (w == "SYSDATE") {
                if (kind_ == Kind::Firebird) r = "CURRENT_TIMESTAMP";
                if (kind_ == Kind::SqlServer) r = "GETDATE()";
            }
            if (w == "@@SPID") {
                if (kind_ == Kind::Firebird) r = "CURRENT_CONNECTION";
                if (kind_ == Kind::Oracle) r = "USERENV('SESSIONID')";
            }
            if (w == "CURRENT_CONNECTION") {
                if (kind_ == Kind::SqlServer) r = "@@SPID";
                if (kind_ == Kind::Oracle) r = "USERENV('SESSIONID')";
            }
            if (r) Replace(seq, i, i, *r);
        }
    }

    static bool IsKeyword(const std::string& w) {
        // Tells words of the language from names. Aliases, operands and types are all recognised
        // through this list, so a word added here changes each of those decisions. CASE and END
        // are not in it, which is why the operand tests name them apart.
        static const char* const kw[] = {"SELECT", "FROM", "WHERE", "AND", "OR", "NOT", "AS", "ON", "IN", "IS",
                                         "LIKE", "BETWEEN", "THEN", "WHEN", "ELSE", "BY", "ORDER", "GROUP",
                                         "HAVING", "UNION", "ALL", "DISTINCT", "SET", "VALUES", "INTO", "JOIN",
                                         "INNER", "OUTER", "EXISTS", "ESCAPE", "FOR", "TO", "TOP", "FIRST",
                                         "SKIP", "RETURNING", "USING", "WITH", "ASC", "DESC", "CONTAINING",
                                         "STARTING", "LEFT", "RIGHT", "FULL", "CROSS"};
        const std::string u = Upper(w);
        return std::any_of(std::begin(kw), std::end(kw), [&](const char* k) { return u == k; });
    }

    // A word that names a function when a parenthesis follows it (LEFT and
    // RIGHT are also join words).
    static bool CanCall(const std::string& w) { return !IsKeyword(w) || IEq(w, "LEFT") || IEq(w, "RIGHT"); }

    // Whether a call surely gives text. CAST and CONVERT depend on their type, read after the last
    // " AS " or from the first argument; CAST(X AS VARCHAR(10)) is text. The arguments have been
    // rewritten by now, and VARCHAR2 begins with VARCHAR, so it passes as well.
    static bool TextFunction(const std::string& name, const Node& g) {
        static const char* const fns[] = {"UPPER", "LOWER",  "TRIM", "LTRIM", "RTRIM", "SUBSTRING", "SUBSTR",
                                          "REPLACE", "LPAD", "RPAD", "LEFT", "RIGHT", "TO_CHAR",  "CHR",
                                          "CHAR",  "REPLICATE", "STR", "ASCII_CHAR", "SPACE", "CONCAT"};
        const std::string u = Upper(name);
        if (std::any_of(std::begin(fns), std::end(fns), [&](const char* k) { return u == k; })) return true;
        if (u == "CAST" || u == "CONVERT") {
            const std::string t = Upper(u == "CAST" ? Text(g.kids) : (Args(g).empty() ? "" : Args(g)[0]));
            const auto as = u == "CAST" ? t.rfind(" AS ") : 0;
            const std::string type = as == std::string::npos ? "" : TrimBlanks(t.substr(u == "CAST" ? as + 4 : 0));
            return type.rfind("VARCHAR", 0) == 0 || type.rfind("CHAR", 0) == 0 || type.rfind("NVARCHAR", 0) == 0 ||
                   type.rfind("NCHAR", 0) == 0;
        }
        return false;
    }

    // An operand of a "+" chain: [first, last] of significant nodes.
    struct Operand {
        // Both ends belong to the operand, and a call spans from its name to its group. The flag
        // says that the operand is certainly text; false means a number or an unknown type, such
        // as a column or a parameter.
        std::size_t first, last;
        bool text;
    };

    // The operand that ends at significant node i (walking left), if any.
    std::optional<Operand> OperandEndingAt(const Seq& s, std::size_t i) const {
        // Walking left, a group may be the arguments of a call, so the word before it is looked at
        // first. If that word cannot be a function, as with IN, the group stands alone and its
        // content decides whether it is text.
        const Node& n = s[i];
        if (n.group) {
            const std::size_t p = Prev(s, i);
            if (p != kNenhum && !s[p].group && s[p].tok.kind == Tk::Word && CanCall(s[p].tok.text))
                return Operand{p, i, TextFunction(s[p].tok.text, n)};
            return Operand{i, i, IsTextExpression(n.kids)};
        }
        return SingleOperand(s, i);
    }

    // The operand that starts at significant node i (walking right), if any.
    std::optional<Operand> OperandStartingAt(const Seq& s, std::size_t i) const {
        // Walking right, the name comes before its group, so the call is recognised from the word.
        // LEFT and RIGHT count as functions here because a group follows them.
        const Node& n = s[i];
        if (!n.group && n.tok.kind == Tk::Word && CanCall(n.tok.text)) {
            const std::size_t j = Next(s, i);
            if (j != kNenhum && s[j].group) return Operand{i, j, TextFunction(n.tok.text, s[j])};
        }
        if (n.group) return Operand{i, i, IsTextExpression(n.kids)};
        return SingleOperand(s, i);
    }

    // An operand of one node. Only a literal is known to be text. END is accepted since it closes
    // a CASE to the left of a "+", and CASE since it opens one to the right; in both cases just
    // that one word is taken as the operand. Other keywords and punctuation give no operand, and
    // no chain is formed there.
    static std::optional<Operand> SingleOperand(const Seq& s, std::size_t i) {
        const Node& n = s[i];
        switch (n.tok.kind) {
            case Tk::String: return Operand{i, i, true};
            case Tk::Number:
            case Tk::Param:
            case Tk::QIdent: return Operand{i, i, false};
            case Tk::Word:
                if (IEq(n.tok.text, "END") || IEq(n.tok.text, "CASE") || !IsKeyword(n.tok.text)) return Operand{i, i, false};
                return std::nullopt;
            default: return std::nullopt;
        }
    }

    void Concatenation(Seq& seq) {
        if (kind_ == Kind::SqlServer) {
            // SQL Server joins texts with "+", so the operator only changes its text and no
            // operand has to be examined.
            for (Node& n : seq)
                if (IsPunct(n, "||")) n.tok.text = "+";
            return;
        }
        // Chains of operands joined by "+": all become "||" when one operand is text.
        std::size_t i = 0;
        // In a chain one certain text decides for the whole: in "A + B + 'x'" both signs become
        // "||", although nothing is known of A and B. "A + B" alone has no text in it and stays a
        // sum.
        while (i < seq.size()) {
            if (!IsPunct(seq[i], "+")) { ++i; continue; }
            const std::size_t p = Prev(seq, i);
            const std::size_t q = Next(seq, i);
            std::optional<Operand> left = p == kNenhum ? std::nullopt : OperandEndingAt(seq, p);
            std::optional<Operand> right = q == kNenhum ? std::nullopt : OperandStartingAt(seq, q);
            // A sign without an operand on both sides is not a joining one, a leading "+" for
            // example, and is left alone.
            if (!left || !right) { ++i; continue; }
            std::vector<std::size_t> pluses{i};
            bool text = left->text || right->text;
            // The operand before the left one joined by "+" was handled by an earlier
            // chain; walk on to the right.
            std::size_t end = right->last;
            // Collects the further signs and operands of the same chain, and stops at the first
            // node that does not continue it. The signs are changed only afterwards, since a text
            // may appear as late as the last operand.
            for (;;) {
                const std::size_t plus = Next(seq, end);
                if (plus == kNenhum || !IsPunct(seq[plus], "+")) break;
                const std::size_t r = Next(seq, plus);
                if (r == kNenhum) break;
                auto op = OperandStartingAt(seq, r);
                if (!op) break;
                pluses.push_back(plus);
                text = text || op->text;
                end = op->last;
            }
            if (text)
                for (std::size_t k : pluses) seq[k].tok.text = "||";
            // Goes on after the chain's last operand, so signs already judged are not judged again
            // on a part of their chain.
            i = end + 1;
        }
        // Has to wait until the signs have become "||", which is what it looks for. It also
        // inserts nodes, which would spoil the indexes gathered above.
        if (kind_ == Kind::Firebird) TypeParameters(seq);
    }

    // Firebird cannot tell the type of a parameter that is an operand of "||"
    // ("Data type unknown"): such a parameter is cast to text.
    void TypeParameters(Seq& seq) {
        // ":P || 'x'" becomes "CAST(:P AS VARCHAR(4000)) || 'x'". The parameter then lies inside
        // the group of the CAST, which this loop skips, so it is cast once.
        for (std::size_t i = 0; i < seq.size(); ++i) {
            if (seq[i].group || seq[i].tok.kind != Tk::Param) continue;
            const std::size_t p = Prev(seq, i), q = Next(seq, i);
            if ((p != kNenhum && IsPunct(seq[p], "||")) || (q != kNenhum && IsPunct(seq[q], "||")))
                Replace(seq, i, i, "CAST(" + seq[i].tok.text + " AS VARCHAR(4000))");
        }
    }

    static bool IsTextExpression(const Seq& kids) {
        // The inner level has already been rewritten, so a joined text shows its "||". Otherwise
        // the content counts as text only when a single literal is all there is; a sum or a lone
        // column in parentheses stays unknown.
        std::size_t count = 0;
        bool text = false;
        for (std::size_t i = 0; i < kids.size(); ++i) {
            if (!Significant(kids[i])) continue;
            if (IsPunct(kids[i], "||")) return true;
            ++count;
            text = !kids[i].group && kids[i].tok.kind == Tk::String;
        }
        return count == 1 && text;
    }

    // --- statement forms: aliases of a change, order of nulls, prefixes

    // Nodes [a, b) as text.
    static std::string Span(const Seq& seq, std::size_t a, std::size_t b) {
        // The end b is not included, and an empty or reversed range gives an empty text.
        return a >= b ? std::string() : Text(Seq(seq.begin() + static_cast<long>(a), seq.begin() + static_cast<long>(b)));
    }
    // Last node of the statement that begins at i (before a ";").
    static std::size_t StatementEnd(const Seq& seq, std::size_t i) {
        // Blanks and comments at the end are left out, so a replacement of the statement does not
        // swallow them.
        std::size_t end = i;
        while (end + 1 < seq.size() && !IsPunct(seq[end + 1], ";")) ++end;
        while (end > i && !Significant(seq[end])) --end;
        return end;
    }
    // Only plain words pass. An identifier in double quotes is a token of another kind, so the
    // rewrites that ask for a name leave such statements as written.
    static bool IsName(const Node& n) { return !n.group && n.tok.kind == Tk::Word && !IsKeyword(n.tok.text); }
    // The first node in (from, end] that is the word w, or kNenhum.
    static std::size_t Find(const Seq& seq, std::size_t from, std::size_t end, std::string_view w) {
        for (std::size_t j = from + 1; j <= end && j < seq.size(); ++j)
            if (IsWord(seq[j], w)) return j;
        return kNenhum;
    }
    // "T [AS] A" from t: the alias' index, or kNenhum.
    static std::size_t AliasAfter(const Seq& seq, std::size_t t) {
        std::size_t a = Next(seq, t);
        if (a != kNenhum && IsWord(seq[a], "AS")) a = Next(seq, a);
        // Firebird's clauses after the table are no alias.
        return a != kNenhum && IsName(seq[a]) && !IsWord(seq[a], "ROWS") && !IsWord(seq[a], "PLAN") ? a : kNenhum;
    }

    // A change through an alias of its table. Firebird and Oracle write
    // "UPDATE T A SET ..." and "DELETE FROM T A WHERE ..."; SQL Server names
    // the alias as the target and the table in a FROM: "UPDATE A SET ... FROM
    // T A WHERE ..." and "DELETE A FROM T A WHERE ...".
    void Changes(Seq& seq) {
        // Only the matching forms fill out; for the others the statement stays as it is and the
        // loop goes on with its next node. Words are sought on this level alone, so the FROM or
        // WHERE of a subselect in parentheses is not mistaken for the statement's own.
        for (std::size_t i = 0; i < seq.size(); ++i) {
            const bool update = IsWord(seq[i], "UPDATE");
            if (!update && !IsWord(seq[i], "DELETE")) continue;
            const std::size_t end = StatementEnd(seq, i);
            const std::size_t t = Next(seq, i);
            if (t == kNenhum || t > end) continue;
            std::string out;
            if (update && IsName(seq[t])) {
                const std::size_t a = AliasAfter(seq, t);
                const std::size_t set = Next(seq, a == kNenhum ? t : a);
                // For SQL Server, "UPDATE T A SET X = 1 WHERE A.ID = 2" becomes "UPDATE A SET X =
                // 1 FROM T A WHERE A.ID = 2".
                if (a != kNenhum && set != kNenhum && IsWord(seq[set], "SET") && kind_ == Kind::SqlServer) {
                    const std::size_t where = Find(seq, set, end, "WHERE");
                    // Without a WHERE the SET part runs to the end of the statement. The blanks
                    // before the WHERE are dropped, as the new text brings its own.
                    std::size_t setEnd = where == kNenhum ? end + 1 : where;
                    while (setEnd > set && !Significant(seq[setEnd - 1])) --setEnd;
                    out = seq[i].tok.text + " " + seq[a].tok.text + " " + Span(seq, set, setEnd) + " FROM " +
                          seq[t].tok.text + " " + seq[a].tok.text +
                          (where == kNenhum ? "" : " " + Span(seq, where, end + 1));
                } else if (set != kNenhum && set <= end && a == kNenhum && IsWord(seq[set], "SET") &&
                           kind_ != Kind::SqlServer) {
                    // "UPDATE A SET ... FROM T A [WHERE ...]": a FROM of the alias' table alone.
                    const std::size_t from = Find(seq, set, end, "FROM");
                    // No FROM on this level means an ordinary update that needs no change.
                    if (from == kNenhum) continue;
                    const std::size_t table = Next(seq, from);
                    if (table == kNenhum || table > end || !IsName(seq[table])) continue;
                    const std::size_t a = AliasAfter(seq, table);
                    // The target must be the alias given in the FROM. A target that is neither
                    // that alias nor written the same way is some other form and is kept.
                    if (a == kNenhum || a > end || !IEq(seq[a].tok.text, seq[t].tok.text)) continue;
                    const std::size_t rest = Next(seq, a);
                    // Something other than a WHERE after the alias, such as a join or a second
                    // table, has no counterpart in "UPDATE T A SET", so the statement is left as
                    // written.
                    if (rest != kNenhum && rest <= end && !IsWord(seq[rest], "WHERE")) continue;
                    std::size_t setEnd = from;
                    while (setEnd > set && !Significant(seq[setEnd - 1])) --setEnd;
                    // The way back for the other two kinds: "UPDATE A SET X = 1 FROM T A WHERE
                    // A.ID = 2" becomes "UPDATE T A SET X = 1 WHERE A.ID = 2".
                    out = seq[i].tok.text + " " + seq[table].tok.text + " " + seq[t].tok.text + " " +
                          Span(seq, set, setEnd) + (rest == kNenhum || rest > end ? "" : " " + Span(seq, rest, end + 1));
                }
            } else if (!update && IsWord(seq[t], "FROM") && kind_ == Kind::SqlServer) {
                const std::size_t table = Next(seq, t);
                if (table == kNenhum || table > end || !IsName(seq[table])) continue;
                const std::size_t a = AliasAfter(seq, table);
                if (a == kNenhum || a > end) continue;
                // "DELETE FROM T A WHERE A.ID = 2" becomes "DELETE A FROM T A WHERE A.ID = 2";
                // everything from the FROM on is copied as it stands. Without an alias nothing has
                // to change.
                out = seq[i].tok.text + " " + seq[a].tok.text + " " + Span(seq, t, end + 1);
            } else if (!update && IsName(seq[t]) && kind_ != Kind::SqlServer) {
                // "DELETE A FROM T A ...".
                const std::size_t from = Next(seq, t);
                if (from == kNenhum || from > end || !IsWord(seq[from], "FROM")) continue;
                const std::size_t table = Next(seq, from);
                if (table == kNenhum || table > end || !IsName(seq[table])) continue;
                const std::size_t a = AliasAfter(seq, table);
                if (a == kNenhum || a > end || !IEq(seq[a].tok.text, seq[t].tok.text)) continue;
                // Only the repeated alias before the FROM goes away: "DELETE A FROM T A WHERE A.ID
                // = 2" becomes "DELETE FROM T A WHERE A.ID = 2".
                out = seq[i].tok.text + " " + Span(seq, from, end + 1);
            }
            if (out.empty()) continue;
            const std::size_t before = seq.size();
            Replace(seq, i, end, out);
            // Moves to the last node of the new statement, so the rewritten form is not examined
            // again.
            i = end + seq.size() - before;
        }
    }

    // "ORDER BY x DESC NULLS LAST" and its kin: SQL Server has no NULLS
    // clause and sorts nulls as the lowest value, so the clause goes where
    // it asks for that order and becomes a first key that puts the nulls at
    // the asked end otherwise.
    void NullsOrder(Seq& seq) {
        if (kind_ != Kind::SqlServer) return;
        for (std::size_t i = 0; i < seq.size(); ++i) {
            if (!IsWord(seq[i], "NULLS")) continue;
            const std::size_t w = Next(seq, i);
            if (w == kNenhum || !(IsWord(seq[w], "FIRST") || IsWord(seq[w], "LAST"))) continue;
            const bool last = IsWord(seq[w], "LAST");
            const std::size_t d = Prev(seq, i);
            if (d == kNenhum) continue;
            const bool hasDir = IsWord(seq[d], "DESC") || IsWord(seq[d], "ASC");
            const bool desc = IsWord(seq[d], "DESC");
            // Nulls as the lowest value come first in rising order and last in falling order. DESC
            // with LAST, and rising order with FIRST, therefore ask for what happens anyway, and
            // the clause is just removed with the blanks before it.
            if (desc == last) {  // the order SQL Server gives
                std::size_t from = i;
                while (from > 0 && !seq[from - 1].group && seq[from - 1].tok.kind == Tk::Space) --from;
                seq.erase(seq.begin() + static_cast<long>(from), seq.begin() + static_cast<long>(w) + 1);
                i = from == 0 ? 0 : from - 1;
                continue;
            }
            // The item begins after the previous "," or "BY" of this level.
            const std::size_t exprEnd = hasDir ? d : i;
            // Walks back to the beginning of the sort item. Commas inside a function call lie in a
            // nested group and do not stop the walk.
            std::size_t start = exprEnd;
            while (start > 0 && !IsPunct(seq[start - 1], ",") && !IsWord(seq[start - 1], "BY")) --start;
            while (start < exprEnd && !Significant(seq[start])) ++start;
            if (start == exprEnd) continue;
            const std::string expr = TrimBlanks(Span(seq, start, exprEnd));
            // "X NULLS LAST" becomes "CASE WHEN X IS NULL THEN 1 ELSE 0 END, X", which sorts the
            // nulls after the rest; "X DESC NULLS FIRST" gives the nulls 0 and the others 1. The
            // added key is in rising order, and the item keeps its own direction.
            const std::string out = "CASE WHEN " + expr + " IS NULL THEN " + (last ? "1 ELSE 0" : "0 ELSE 1") +
                                    " END, " + expr + (hasDir ? " " + seq[d].tok.text : "");
            const std::size_t before = seq.size();
            Replace(seq, start, w, out);
            i = w + seq.size() - before;
        }
    }

    // Oracle takes no AS before a table's alias: "FROM T AS A", "JOIN T AS
    // A", "UPDATE T AS A" (and "DELETE FROM T AS A") lose the AS there. The
    // items of a FROM list are the ones after FROM and after each comma of
    // its level, up to the clause that ends it; a column's alias keeps its AS.
    void TableAliases(Seq& seq) {
        if (kind_ != Kind::Oracle) return;
        // True between a FROM and the word that ends its list, so that a comma there introduces
        // another table. In the list of a SELECT a comma introduces a column, whose AS must stay.
        bool fromList = false;
        for (std::size_t i = 0; i < seq.size(); ++i) {
            if (!Significant(seq[i])) continue;
            const bool starts = IsWord(seq[i], "FROM") || IsWord(seq[i], "JOIN") || IsWord(seq[i], "UPDATE");
            if (IsWord(seq[i], "FROM")) fromList = true;
            else if (EndsFromList(seq[i])) fromList = false;
            if (!starts && !(fromList && IsPunct(seq[i], ","))) continue;
            const std::size_t t = Next(seq, i);
            // The item is a table's name or a subselect in parentheses; both lose the AS before
            // their alias.
            if (t == kNenhum || !(seq[t].group || IsName(seq[t]))) continue;
            const std::size_t as = Next(seq, t);
            if (as == kNenhum || !IsWord(seq[as], "AS")) continue;
            const std::size_t a = Next(seq, as);
            // "AS OF" is Oracle's own reading of a table at a past moment.
            if (a == kNenhum || !IsName(seq[a]) || IsWord(seq[a], "OF")) continue;
            // The nodes from AS up to the alias go, with the blank between them, while the blank
            // before AS stays: "FROM T AS A" becomes "FROM T A". The erased nodes lie after i, so
            // the loop's index still holds.
            seq.erase(seq.begin() + static_cast<long>(as), seq.begin() + static_cast<long>(a));
        }
    }

    // A word that ends the table list of a FROM.
    static bool EndsFromList(const Node& n) {
        // SELECT is among the words because it opens a new list of columns, for example after a
        // UNION.
        static const char* const fim[] = {"WHERE", "GROUP", "HAVING", "ORDER", "UNION", "INTERSECT", "EXCEPT",
                                          "MINUS", "SET", "RETURNING", "CONNECT", "START", "FETCH", "OFFSET",
                                          "FOR", "WINDOW", "SELECT", "VALUES"};
        return IsPunct(n, ";") ||
               std::any_of(std::begin(fim), std::end(fim), [&](const char* w) { return IsWord(n, w); });
    }

    // Firebird's "x STARTING [WITH] y" (x begins with the text y): SQL Server
    // compares the first characters of x (LEN does not count trailing
    // blanks, so one more character is counted and taken away), Oracle
    // likewise with SUBSTR. A LIKE would read "%" and "_" in y as patterns.
    // Oracle stores '' as null: an empty (or null) prefix matches every x
    // that is not null, as Firebird matches every x with ''; a null x
    // matches neither form, negated or not.
    // Each operand is one token, a call or a parenthesised group, with no
    // operator joining it to more on its outer side: "A || B STARTING WITH
    // 'x'" has no form here and is refused.
    void StartingWith(Seq& seq) {
        if (kind_ == Kind::Firebird) return;
        for (std::size_t i = 0; i < seq.size(); ++i) {
            if (!IsWord(seq[i], "STARTING")) continue;
            // WITH is optional, so the prefix is the next node after either word.
            std::size_t y = Next(seq, i);
            if (y != kNenhum && IsWord(seq[y], "WITH")) y = Next(seq, y);
            std::size_t x = Prev(seq, i);
            // In "x NOT STARTING WITH y" the NOT stands between the two; it is stepped over here
            // and falls within the replaced span, so the new test must carry the negation itself.
            const bool negated = x != kNenhum && IsWord(seq[x], "NOT");
            if (negated) x = Prev(seq, x);
            const auto direita = y == kNenhum ? std::nullopt : OperandoDoPrefixo(seq, y);
            const auto esquerda = x == kNenhum ? std::nullopt : OperandoDoTexto(seq, x);
            // The two results are tested before they are used for the neighbours. This is the one
            // place in the rewriting that throws by itself, so CompatBanco raises invalid_argument
            // for a prefix test it cannot express instead of passing on a statement with another
            // meaning.
            if (!direita || !esquerda || !LimiteDoOperando(seq, Prev(seq, *esquerda)) ||
                !LimiteDoOperando(seq, Next(seq, *direita)))
                throw std::invalid_argument(
                    "STARTING WITH: cada lado deve ser um só termo, uma chamada de função ou uma expressão entre "
                    "parênteses (ponha a expressão entre parênteses) em: " +
                    TrimBlanks(Text(seq)));
            const std::size_t xStart = *esquerda, yEnd = *direita;
            // Both texts are copied several times into the new condition, so a named parameter on
            // the right side appears more than once in the result.
            const std::string xs = TrimBlanks(Span(seq, xStart, x + 1));
            const std::string ys = TrimBlanks(Span(seq, y, yEnd + 1));
            std::string test;
            if (kind_ == Kind::SqlServer) {
                // For "NOME STARTING WITH 'AB '" the length is LEN('AB ' + '.') - 1 = 3, so
                // LEFT(NOME, 3) is compared with the prefix. LEN('AB ') alone would give 2.
                test = "LEFT(" + xs + ", LEN(" + ys + " + '.') - 1) = " + ys;
                test = negated ? "NOT (" + test + ")" : "(" + test + ")";
            } else {
                const std::string prefixo = "(" + ys + " IS NULL OR SUBSTR(" + xs + ", 1, LENGTH(" + ys + ")) = " + ys + ")";
                // The test for null stands outside the negation. If NOT covered it too, a null x
                // would satisfy the negated form.
                test = "(" + xs + " IS NOT NULL AND " + (negated ? "NOT " : "") + prefixo + ")";
            }
            const std::size_t before = seq.size();
            Replace(seq, xStart, yEnd, test);
            i = yEnd + seq.size() - before;
        }
    }

    // The first node of the operand that ends at x (a token, a call or a
    // group), or nullopt when x is no operand.
    static std::optional<std::size_t> OperandoDoTexto(const Seq& seq, std::size_t x) {
        // A group preceded by a name that can be a function is the end of a call, so the operand
        // begins at the name; otherwise the group is the whole operand.
        if (seq[x].group) {
            const std::size_t f = Prev(seq, x);
            if (f != kNenhum && !seq[f].group && seq[f].tok.kind == Tk::Word && CanCall(seq[f].tok.text)) return f;
            return x;
        }
        if (UmTermo(seq[x])) return x;
        return std::nullopt;
    }
    // The last node of the operand that begins at y.
    static std::optional<std::size_t> OperandoDoPrefixo(const Seq& seq, std::size_t y) {
        if (seq[y].group) return y;
        if (!UmTermo(seq[y])) return std::nullopt;
        // The mirror of the step above: a word followed by a group is a call, and the operand ends
        // at the group.
        if (seq[y].tok.kind == Tk::Word) {
            const std::size_t g = Next(seq, y);
            if (g != kNenhum && seq[g].group) return g;
        }
        return y;
    }
    // The callers have dealt with groups before, because the token of a group is not set.
    static bool UmTermo(const Node& n) {
        switch (n.tok.kind) {
            case Tk::String:
            case Tk::Number:
            case Tk::Param:
            case Tk::QIdent: return true;
            // CASE ... END is more than one token.
            case Tk::Word: return !IsKeyword(n.tok.text) && !IEq(n.tok.text, "END") && !IEq(n.tok.text, "CASE");
            default: return false;
        }
    }
    // What may stand next to an operand on its outer side: nothing (the
    // level's edge), a keyword (WHERE, AND, OR, NOT, THEN...), a comma or ";".
    static bool LimiteDoOperando(const Seq& seq, std::size_t k) {
        // An operator beside the operand means it is only part of a longer expression. In "A || B
        // STARTING WITH 'x'" the node before B is "||", which fails here and makes the caller
        // refuse the statement.
        if (k == kNenhum) return true;
        const Node& n = seq[k];
        if (n.group) return false;
        if (n.tok.kind == Tk::Punct) return n.tok.text == "," || n.tok.text == ";";
        return n.tok.kind == Tk::Word && (IsKeyword(n.tok.text) || IEq(n.tok.text, "CASE") ||
                                           IEq(n.tok.text, "END"));
    }

    // --- select level: first rows, tables of no-table selects, hints

    static bool EndsSegment(const Node& n) {
        return IsWord(n, "UNION") || IsWord(n, "INTERSECT") || IsWord(n, "EXCEPT") || IsWord(n, "MINUS") ||
               IsPunct(n, ";");
    }

    void Selects(Seq& seq) {
        // Table hints and the no-table tables first.
        for (std::size_t i = 0; i < seq.size(); ++i) {
            if (IsWord(seq[i], "WITH") && kind_ != Kind::SqlServer) {
                const std::size_t g = Next(seq, i);
                // Only the hint NOLOCK standing alone in its parentheses is removed. A WITH that
                // opens a named subselect is followed by a name and is not touched.
                if (g != kNenhum && seq[g].group && IEq(TrimBlanks(Text(seq[g].kids)), "NOLOCK")) {
                    std::size_t from = i;
                    while (from > 0 && !seq[from - 1].group && seq[from - 1].tok.kind == Tk::Space) --from;
                    seq.erase(seq.begin() + static_cast<long>(from), seq.begin() + static_cast<long>(g) + 1);
                    // Steps back one node, so that the loop's increment lands on the one that has
                    // moved into the gap.
                    i = from == 0 ? 0 : from - 1;
                    continue;
                }
            }
            if (IsWord(seq[i], "FROM")) {
                // This runs before the selects are examined, so a FROM DUAL already has the
                // target's table when Select looks for a FROM. SQL Server needs no table, and the
                // FROM goes with it: "SELECT 1 FROM DUAL" becomes "SELECT 1".
                const std::size_t t = Next(seq, i);
                if (t == kNenhum) continue;
                const bool dual = IsWord(seq[t], "DUAL"), rdb = IsWord(seq[t], "RDB$DATABASE");
                if (!dual && !rdb) continue;
                if (kind_ == Kind::SqlServer) {
                    std::size_t from = i;
                    while (from > 0 && !seq[from - 1].group && seq[from - 1].tok.kind == Tk::Space) --from;
                    seq.erase(seq.begin() + static_cast<long>(from), seq.begin() + static_cast<long>(t) + 1);
                    i = from == 0 ? 0 : from - 1;
                    continue;
                }
                if (kind_ == Kind::Firebird && dual) seq[t].tok.text = "RDB$DATABASE";
                if (kind_ == Kind::Oracle && rdb) seq[t].tok.text = "DUAL";
            }
        }
        // Each select of this level, up to the end of its segment.
        for (std::size_t i = 0; i < seq.size(); ++i) {
            if (!IsWord(seq[i], "SELECT")) continue;
            // A UNION or a similar word ends the segment, so a limit found in one branch is not
            // applied to the others.
            std::size_t end = i;  // last node of the segment
            while (end + 1 < seq.size() && !EndsSegment(seq[end + 1])) ++end;
            const std::size_t before = seq.size();
            Select(seq, i, end);
            end = end + seq.size() - before;
            i = end;
        }
    }

    // A limit on rows: the count's text, or nullopt.
    struct Quantifier {
        std::optional<std::string> limit;
        // Also set for ALL; distinctWord keeps the word as it was written, so the rebuilt select
        // repeats the right one.
        bool distinct = false;
        std::string distinctWord;
        std::size_t bodyStart = 0;  // first node after the quantifier words
    };

    // Reads the words between SELECT and the column list into q, looks for limits written
    // elsewhere in the select, adds a table where the target demands one, and finally writes the
    // head in the target's form. The end index is the caller's and is corrected with each change,
    // as the searches must not run into the next segment.
    void Select(Seq& seq, std::size_t sel, std::size_t& end) {
        // SELECT [DISTINCT|ALL] [TOP n | FIRST n] [DISTINCT|ALL] body
        Quantifier q;
        std::size_t k = Next(seq, sel);
        // Used before and after the count, because SQL Server writes "DISTINCT TOP n" and Firebird
        // "FIRST n DISTINCT".
        auto takeDistinct = [&] {
            if (k != kNenhum && k <= end && (IsWord(seq[k], "DISTINCT") || IsWord(seq[k], "ALL"))) {
                q.distinct = true;
                q.distinctWord = seq[k].tok.text;
                k = Next(seq, k);
            }
        };
        takeDistinct();
        if (k != kNenhum && k <= end && (IsWord(seq[k], "TOP") || IsWord(seq[k], "FIRST"))) {
            const std::size_t c = Next(seq, k);
            // Without a count after it, TOP or FIRST may be a column's name and stays part of the
            // body.
            if (c != kNenhum && c <= end && IsCount(seq[c])) {
                // TOP n PERCENT and TOP n WITH TIES have no form on the other
                // kinds: the statement is left as written.
                const std::size_t after = Next(seq, c);
                const std::size_t ties = after == kNenhum ? kNenhum : Next(seq, after);
                if (after != kNenhum && (IsWord(seq[after], "PERCENT") ||
                                      (IsWord(seq[after], "WITH") && ties != kNenhum && IsWord(seq[ties], "TIES"))))
                    return;
                // The count is kept as text, so a parameter or an expression in parentheses passes
                // through unchanged, parentheses included.
                q.limit = Text(Seq{seq[c]});
                k = Next(seq, c);
                if (!q.distinct) takeDistinct();
            }
        }
        // Firebird's "SKIP m" (after FIRST n or alone).
        std::optional<std::string> skip;
        if (k != kNenhum && k <= end && IsWord(seq[k], "SKIP")) {
            const std::size_t c = Next(seq, k);
            if (c != kNenhum && c <= end && IsCount(seq[c])) {
                skip = Text(Seq{seq[c]});
                k = Next(seq, c);
                if (!q.distinct) takeDistinct();
            }
        }
        if (k == kNenhum || k > end) return;
        q.bodyStart = k;

        // Oracle ROWNUM conditions of this level (only for the other kinds).
        if (kind_ != Kind::Oracle && !q.limit && !skip) {
            // "SELECT A FROM T WHERE ROWNUM <= 5" loses its condition here and gets the limit 5,
            // which the head built below expresses. A limit already found takes precedence, and
            // the condition then stays.
            if (auto lim = TakeRownum(seq, q.bodyStart, end)) q.limit = lim;
        }
        // A trailing "FETCH FIRST n ROWS ONLY" or Firebird's "ROWS n" (Firebird
        // reads both as they stand).
        if (kind_ != Kind::Firebird && !q.limit && !skip) {
            if (auto lim = TakeTrailingLimit(seq, q.bodyStart, end)) q.limit = lim;
        }

        // A select without FROM reads the one-row table.
        if (kind_ != Kind::SqlServer) {
            // Only this level counts: the FROM in EXTRACT(DAY FROM x) or in a subselect lies
            // within a group and does not give the select a table.
            bool hasFrom = false;
            std::size_t insertAt = kNenhum;
            for (std::size_t j = q.bodyStart; j <= end; ++j) {
                if (IsWord(seq[j], "FROM")) hasFrom = true;
                // The new FROM has to stand before the first of these clauses. Firebird's INTO is
                // one of them, since there it follows the FROM.
                if (insertAt == kNenhum && (IsWord(seq[j], "WHERE") || IsWord(seq[j], "GROUP") || IsWord(seq[j], "HAVING") ||
                                         IsWord(seq[j], "ORDER") || (kind_ == Kind::Firebird && IsWord(seq[j], "INTO"))))
                    insertAt = j;
            }
            if (!hasFrom) {
                if (insertAt == kNenhum) {
                    // With no clause to stand before, it goes after the last significant node, so
                    // that trailing blanks and comments remain behind it.
                    insertAt = end + 1;
                    while (insertAt > q.bodyStart && !Significant(seq[insertAt - 1])) --insertAt;
                }
                // Puts a blank only where none stands yet: "SELECT 1 WHERE X = 2" becomes "SELECT
                // 1 FROM DUAL WHERE X = 2" with single blanks.
                const bool spaceBefore = insertAt > 0 && !seq[insertAt - 1].group && seq[insertAt - 1].tok.kind == Tk::Space;
                std::string ins = std::string(spaceBefore ? "" : " ") + "FROM " +
                                  (kind_ == Kind::Firebird ? "RDB$DATABASE" : "DUAL") + (insertAt <= end ? " " : "");
                Seq add = Parse(ins);
                seq.insert(seq.begin() + static_cast<long>(insertAt), add.begin(), add.end());
                end += add.size();
            }
        }

        // Rebuild "SELECT <quantifier> body".
        std::string head;
        const std::string dist = q.distinct ? q.distinctWord + " " : "";
        if (skip) {
            if (kind_ == Kind::Firebird) return;  // as written
            // The other kinds skip rows with OFFSET ... FETCH, which SQL Server
            // allows only after ORDER BY.
            bool ordered = false;
            // An ORDER BY inside a subselect or a window lies in a group and does not count for
            // this select.
            for (std::size_t j = q.bodyStart; j <= end; ++j)
                if (IsWord(seq[j], "ORDER")) ordered = true;
            // "SELECT FIRST 10 SKIP 20 A FROM T ORDER BY A" becomes "SELECT A FROM T ORDER BY A
            // OFFSET 20 ROWS FETCH NEXT 10 ROWS ONLY". The constant order (SELECT NULL) meets SQL
            // Server's demand for an ORDER BY without sorting by anything.
            std::string tail = (kind_ == Kind::SqlServer && !ordered ? " ORDER BY (SELECT NULL)" : "") +
                               std::string(" OFFSET ") + *skip + " ROWS" +
                               (q.limit ? " FETCH NEXT " + *q.limit + " ROWS ONLY" : "");
            // The new head replaces the nodes from SELECT up to the body, which drops the FIRST
            // and SKIP words. The end index then moves by the difference in nodes before the tail
            // is placed by it.
            Seq h = Parse("SELECT " + dist);
            h.front().tok.text = seq[sel].tok.text;
            seq.erase(seq.begin() + static_cast<long>(sel), seq.begin() + static_cast<long>(q.bodyStart));
            seq.insert(seq.begin() + static_cast<long>(sel), h.begin(), h.end());
            end = end - (q.bodyStart - sel) + h.size();
            std::size_t last = end;
            while (last > sel && !Significant(seq[last])) --last;
            Seq t = Parse(tail);
            seq.insert(seq.begin() + static_cast<long>(last) + 1, t.begin(), t.end());
            end += t.size();
            return;
        }
        if (q.limit) {
            // The order of the words differs: Firebird puts FIRST before DISTINCT, SQL Server puts
            // TOP after it. Oracle numbers its rows before it sorts them, so the whole select,
            // ORDER BY included, becomes an inner one and the limit is set around it.
            if (kind_ == Kind::Firebird) head = "SELECT FIRST " + *q.limit + " " + dist;
            else if (kind_ == Kind::SqlServer) head = "SELECT " + dist + "TOP " + *q.limit + " ";
            else head = "SELECT * FROM (SELECT " + dist;
        } else {
            return;  // nothing to rebuild
        }
        // For Oracle this text ends inside a parenthesis. Parse gives an open group holding only
        // the inner SELECT, the body follows after it on the same level, and Flatten writes no ")"
        // for it, so the text comes out right although the nesting no longer shows it.
        Seq h = Parse(head);
        const std::string selWord = seq[sel].tok.text;
        if (!q.limit || kind_ != Kind::Oracle) {
            // keep the original spelling of SELECT
            h.front().tok.text = selWord;
        }
        seq.erase(seq.begin() + static_cast<long>(sel), seq.begin() + static_cast<long>(q.bodyStart));
        seq.insert(seq.begin() + static_cast<long>(sel), h.begin(), h.end());
        end = end - (q.bodyStart - sel) + h.size();
        if (q.limit && kind_ == Kind::Oracle) {
            std::size_t last = end;
            while (last > sel && !Significant(seq[last])) --last;
            // The ")" has no partner within this text and is therefore parsed as an ordinary
            // token; it closes the parenthesis opened in the head. "SELECT TOP 10 A FROM T" ends
            // as "SELECT * FROM (SELECT A FROM T) WHERE ROWNUM <= 10".
            Seq tail = Parse(") WHERE ROWNUM <= " + *q.limit);
            seq.insert(seq.begin() + static_cast<long>(last) + 1, tail.begin(), tail.end());
            end += tail.size();
        }
    }

    // A row count: a number, a parameter or a parenthesised expression.
    static bool IsCount(const Node& n) {
        // The group is tested first, because its token is not set.
        return n.group || n.tok.kind == Tk::Number || n.tok.kind == Tk::Param;
    }

    // Removes a trailing "FETCH FIRST|NEXT n ROW|ROWS ONLY" (not after OFFSET)
    // or "ROWS n" (not "ROWS m TO n") from the select and answers n.
    std::optional<std::string> TakeTrailingLimit(Seq& seq, std::size_t body, std::size_t& end) {
        // Works backwards from the last significant node, as the limit is the end of the select.
        std::size_t last = end;
        while (last > body && !Significant(seq[last])) --last;
        std::size_t from = kNenhum;
        std::string limit;
        // From ONLY the words are read in reverse, down to FETCH. The first missing one leaves
        // kNenhum for the rest, and testing fetch alone shows that all four positions are real
        // before they are read.
        if (IsWord(seq[last], "ONLY")) {
            const std::size_t rows = Prev(seq, last);
            const std::size_t count = rows == kNenhum ? kNenhum : Prev(seq, rows);
            const std::size_t first = count == kNenhum ? kNenhum : Prev(seq, count);
            const std::size_t fetch = first == kNenhum ? kNenhum : Prev(seq, first);
            if (fetch == kNenhum || fetch < body || !(IsWord(seq[rows], "ROWS") || IsWord(seq[rows], "ROW")) ||
                !IsCount(seq[count]) || !(IsWord(seq[first], "FIRST") || IsWord(seq[first], "NEXT")) ||
                !IsWord(seq[fetch], "FETCH"))
                return std::nullopt;
            // A ROWS or ROW before FETCH belongs to an OFFSET. That is a page of rows and not a
            // plain limit, so it stays as written.
            const std::size_t before = Prev(seq, fetch);
            if (before != kNenhum && (IsWord(seq[before], "ROWS") || IsWord(seq[before], "ROW"))) return std::nullopt;
            from = fetch;
            limit = Text(Seq{seq[count]});
        } else if (IsCount(seq[last])) {
            const std::size_t rows = Prev(seq, last);
            // For "ROWS 3 TO 8" the node before the last count is TO, so the range is not taken
            // for a limit. A count that ends a condition, as in "X = 5", fails in the same way.
            if (rows == kNenhum || rows <= body || !IsWord(seq[rows], "ROWS")) return std::nullopt;
            from = rows;
            limit = Text(Seq{seq[last]});
        } else {
            return std::nullopt;
        }
        while (from > body && !seq[from - 1].group && seq[from - 1].tok.kind == Tk::Space) --from;
        seq.erase(seq.begin() + static_cast<long>(from), seq.begin() + static_cast<long>(last) + 1);
        // Both ends are included, hence the added 1; the caller goes on using this end for the
        // shortened select.
        end -= last - from + 1;
        return limit;
    }

    // "DELETE TOP (n) FROM ..." and "UPDATE TOP (n) T SET ...": Firebird limits
    // the rows with ROWS n at the end (before RETURNING), Oracle with ROWNUM in
    // the where clause.
    void Limits(Seq& seq) {
        if (kind_ == Kind::SqlServer) return;
        for (std::size_t i = 0; i < seq.size(); ++i) {
            if (!IsWord(seq[i], "DELETE") && !IsWord(seq[i], "UPDATE")) continue;
            const std::size_t top = Next(seq, i);
            if (top == kNenhum || !IsWord(seq[top], "TOP")) continue;
            const std::size_t count = Next(seq, top);
            if (count == kNenhum || !IsCount(seq[count])) continue;
            const std::size_t rest = Next(seq, count);
            // A percentage of the rows has no form in the other kinds, so that statement is kept.
            if (rest == kNenhum || IsWord(seq[rest], "PERCENT")) continue;
            std::size_t end = rest;  // last node of the statement
            while (end + 1 < seq.size() && !IsPunct(seq[end + 1], ";")) ++end;
            while (end > rest && !Significant(seq[end])) --end;
            std::size_t returning = kNenhum, where = kNenhum;
            for (std::size_t j = rest; j <= end; ++j) {
                if (returning == kNenhum && IsWord(seq[j], "RETURNING")) returning = j;
                // A WHERE after RETURNING would not be the statement's condition, so the search
                // ends there.
                if (where == kNenhum && returning == kNenhum && IsWord(seq[j], "WHERE")) where = j;
            }
            const std::size_t stop = returning == kNenhum ? end + 1 : returning;  // the clause ends before it
            std::size_t condEnd = stop;
            while (condEnd > rest && !Significant(seq[condEnd - 1])) --condEnd;
            const std::string limit = Text(Seq{seq[count]});
            auto text = [&](std::size_t a, std::size_t b) {  // nodes [a, b)
                return a >= b ? std::string() : Text(Seq(seq.begin() + static_cast<long>(a), seq.begin() + static_cast<long>(b)));
            };
            std::string out = seq[i].tok.text + " ";
            if (kind_ == Kind::Firebird) {
                // "DELETE TOP (5) FROM T WHERE X = 1 RETURNING ID" becomes "DELETE FROM T WHERE X
                // = 1 ROWS (5) RETURNING ID".
                out += text(rest, condEnd) + " ROWS " + limit;
            } else if (where == kNenhum) {
                out += text(rest, condEnd) + " WHERE ROWNUM <= " + limit;
            } else {
                const std::size_t cond = Next(seq, where);
                // The old condition goes into parentheses because AND binds tighter than OR: with
                // "X = 1 OR Y = 2" the limit would otherwise hold for the second part only.
                out += text(rest, where) + seq[where].tok.text + " (" + TrimBlanks(text(cond, condEnd)) +
                       ") AND ROWNUM <= " + limit;
            }
            if (returning != kNenhum) out += " " + text(returning, end + 1);
            Seq repl = Parse(out);
            seq.erase(seq.begin() + static_cast<long>(i), seq.begin() + static_cast<long>(end) + 1);
            seq.insert(seq.begin() + static_cast<long>(i), repl.begin(), repl.end());
            i += repl.size() - 1;
        }
    }

    // Removes "[WHERE|AND] ROWNUM <= n" (also "< n", "= 1") from the select's
    // body and answers the row count.
    std::optional<std::string> TakeRownum(Seq& seq, std::size_t body, std::size_t& end) {
        // Looks at the first ROWNUM of the body and gives up if its form is not one of those
        // known, leaving the select untouched. A ROWNUM in the list of columns ends that way,
        // since the word before it is neither AND nor WHERE.
        for (std::size_t r = body; r <= end; ++r) {
            if (!IsWord(seq[r], "ROWNUM")) continue;
            const std::size_t op = Next(seq, r);
            if (op == kNenhum || op > end) return std::nullopt;
            const std::size_t num = Next(seq, op);
            if (num == kNenhum || num > end || seq[num].group || seq[num].tok.kind != Tk::Number) return std::nullopt;
            long value = 0;
            try { value = std::stol(seq[num].tok.text); } catch (...) { return std::nullopt; }
            std::string limit;
            // The three forms become one count: "<= 10" and "< 11" both give 10, and "= 1" gives
            // 1. Other comparisons do not describe the first rows and are not translated.
            if (IsPunct(seq[op], "<=")) limit = std::to_string(value);
            else if (IsPunct(seq[op], "<")) limit = std::to_string(value - 1);
            else if (IsPunct(seq[op], "=") && value == 1) limit = "1";
            else return std::nullopt;
            const std::size_t before = Prev(seq, r);
            if (before == kNenhum) return std::nullopt;
            std::size_t from, to;
            const std::size_t after = Next(seq, num);
            // What surrounds the condition decides which connecting word goes with it. After an
            // AND, that AND is removed too. After WHERE with an AND following, "WHERE ROWNUM <= 5
            // AND X = 1" must keep its WHERE and leaves "WHERE X = 1". When it is the only
            // condition, the WHERE goes as well.
            if (IsWord(seq[before], "AND")) {
                from = before;
                to = num;
            } else if (IsWord(seq[before], "WHERE")) {
                if (after != kNenhum && after <= end && IsWord(seq[after], "AND")) {
                    from = r;
                    to = after;
                } else {
                    from = before;
                    to = num;
                }
            } else {
                return std::nullopt;
            }
            // Also drop the blanks before the removed words.
            while (from > body && !seq[from - 1].group && seq[from - 1].tok.kind == Tk::Space) --from;
            if (IsWord(seq[before], "WHERE") && from == r) {
                // "WHERE ROWNUM <= n AND x": keep one blank after WHERE
                from = r;
                while (to + 1 <= end && !seq[to + 1].group && seq[to + 1].tok.kind == Tk::Space) ++to;
            }
            seq.erase(seq.begin() + static_cast<long>(from), seq.begin() + static_cast<long>(to) + 1);
            end -= (to - from + 1);
            return limit;
        }
        return std::nullopt;
    }
};

}  // namespace

// Rewrites a statement for the named database: the text is parsed into a tree, the levels are
// changed from the inside out, and the tree is written back as text. What no rule touches keeps
// its spelling, blanks and comments. An unknown name gives the text back unread, and a prefix test
// without a form in the target raises invalid_argument from StartingWith.
std::string CompatBanco(std::string_view sql, std::string_view bancoDados, int /*revenda*/, bool /*bindTime*/) {
    const Kind k = KindOf(bancoDados);
    if (k == Kind::Unknown) return std::string(sql);
    Seq seq = Parse(sql);
    Adapter(k).Level(seq);
    return Text(seq);
}

std::string DataPSql(double value, std::string_view bancoDados) {
    const std::string iso = FormatDateTime("yyyy-mm-dd", value);
    switch (KindOf(bancoDados)) {
        // SQL Server reads a date of eight digits without separators the same way under each
        // language setting, which the form with hyphens does not guarantee for a datetime. The
        // other kinds state the format or the type beside the text.
        case Kind::SqlServer: return "'" + FormatDateTime("yyyymmdd", value) + "'";
        case Kind::Oracle: return "TO_DATE('" + iso + "', 'YYYY-MM-DD')";
        default: return "DATE '" + iso + "'";
    }
}

std::string DataHoraPSql(double value, std::string_view bancoDados) {
    const std::string iso = FormatDateTime("yyyy-mm-dd hh:nn:ss", value);
    switch (KindOf(bancoDados)) {
        // Style 120 names the order of the parts, so the session's language does not matter. In
        // the pattern above the minutes are nn, as mm stands for the month.
        case Kind::SqlServer: return "convert(datetime, '" + iso + "', 120)";
        case Kind::Oracle: return "TO_DATE('" + iso + "', 'YYYY-MM-DD HH24:MI:SS')";
        default: return "TIMESTAMP '" + iso + "'";
    }
}

// Shortens runs of blanks to one by way of the tokens, so the blanks inside literals, quoted names
// and comments are kept: "A   =  'x  y'" becomes "A = 'x  y'".
std::string RetiraEspacosExtras(std::string_view text, bool trim) {
    std::string out;
    bool lineComment = false;  // a "--" comment must stay ended by its line break
    for (const Token& t : Tokenize(text)) {
        // The line break after a "--" comment is not part of the comment's token but of the blanks
        // that follow. Writing a blank for it would draw the next line into the comment, so "A --
        // x", a break and "  B" keep one break before B.
        if (t.kind == Tk::Space) out += lineComment && t.text.find('\n') != std::string::npos ? "\n" : " ";
        else out += t.text;
        // Holds for the next token only. Block comments end by themselves and need no line break.
        lineComment = t.kind == Tk::Comment && t.text.rfind("--", 0) == 0;
    }
    if (trim) out = TrimBlanks(out);
    return out;
}

}  // namespace kdt
