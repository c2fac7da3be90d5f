/*
 * Turns a MailMessage into the text of a MIME mail and supplies the address helpers around it.
 * CheckAddresses belongs before BuildMime, which copies addresses into the headers as they stand.
 * BuildMime writes the headers, then the body and each further part, with all content in base64.
 * Attachments are held as paths and read only while BuildMime runs, so the files must exist until
 * then.
 */
#include "dms/net/mail_message.h"

#include <kdt/base64.h>
#include <kdt/strings.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <ctime>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace dms::net {

void MailMessage::AddAttachment(std::string fileName, std::string contentType) {
    MailPart part;
    part.kind = MailPart::Kind::AttachedFile;
    part.FileName = std::move(fileName);
    part.ContentType = std::move(contentType);
    MessageParts.push_back(std::move(part));
}

void MailMessage::AddText(std::string text, std::string contentType) {
    MailPart part;
    part.kind = MailPart::Kind::Text;
    part.Text = std::move(text);
    part.ContentType = std::move(contentType);
    MessageParts.push_back(std::move(part));
}

// Lists who receives the mail, in the order To, Cc, Bcc. Duplicates are kept. This is where Bcc
// addresses take part, as BuildMime writes no header for them.
std::vector<std::string> EnvelopeRecipients(const MailMessage& message) {
    std::vector<std::string> all;
    for (const auto* list : {&message.Recipients, &message.CCList, &message.BccList})
        for (const auto& a : *list) all.push_back(a.Address);
    return all;
}

std::string AddressList(const std::vector<MailAddress>& addresses) {
    std::string text;
    for (const auto& a : addresses) {
        if (!text.empty()) text += ", ";
        text += a.Address;
    }
    return text;
}

std::vector<MailAddress> ParseAddressList(std::string_view list) {
    std::vector<MailAddress> addresses;
    // Empty items, as between two separators in a row, are dropped. Nothing is validated here;
    // that is left to CheckAddresses.
    for (std::string& item : kdt::StringToStringList(list, ",", ";"))
        if (!item.empty()) addresses.push_back({std::move(item), {}});
    return addresses;
}

namespace {

constexpr std::string_view kCrlf = "\r\n";

// A light check, not the full mail grammar: text is needed on both sides of the first "@", so "a@"
// fails because at + 1 equals the size. Refusing spaces, control characters, brackets and
// separators keeps an address from breaking out of its header line or its "<...>".
bool ValidAddress(std::string_view a) {
    auto at = a.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == a.size()) return false;
    return std::none_of(a.begin(), a.end(), [](char ch) {
        auto c = static_cast<unsigned char>(ch);
        return c <= 0x20 || c == 0x7f || c == '<' || c == '>' || c == ',' || c == ';';
    });
}

// Tells whether text can stand in a header unencoded. Line breaks fail the range test and so end
// up encoded, never as new header lines. Text with "=?" is encoded as well, since a reader could
// take it for an encoded word, and the 900 limit keeps the line under the 998 characters mail
// allows.
bool PlainHeaderText(std::string_view s) {
    if (s.size() > 900 || s.find("=?") != std::string_view::npos) return false;
    return std::all_of(s.begin(), s.end(), [](char ch) {
        auto c = static_cast<unsigned char>(ch);
        return c >= 0x20 && c < 0x7f;
    });
}

// RFC 2047 "B" words of at most 75 characters, never splitting a UTF-8
// sequence, folded onto continuation lines.
std::string EncodedWords(std::string_view s) {
    // The markers around each word add 12 characters, which makes 72 in all.
    constexpr std::size_t kMaxRaw = 45;  // 60 base64 characters per word
    std::string out;
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t end = std::min(s.size(), pos + kMaxRaw);
        // Moves the cut back while it would fall on a UTF-8 continuation byte. With a two-byte
        // letter at offsets 44 and 45, end goes from 45 to 44 and the letter opens the next word.
        // Stopping at pos + 1 guarantees progress even on malformed text.
        while (end < s.size() && end > pos + 1 &&
               (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
            --end;
        // Readers drop the line break and space between two encoded words, so the text joins up
        // again without a gap.
        if (!out.empty()) out += "\r\n ";
        out += "=?UTF-8?B?" + kdt::Base64Encode(s.substr(pos, end - pos)) + "?=";
        pos = end;
    }
    return out;
}

std::string HeaderText(std::string_view s) {
    return PlainHeaderText(s) ? std::string(s) : EncodedWords(s);
}

std::string FormatAddress(const MailAddress& a) {
    if (a.Name.empty()) return a.Address;
    std::string name;
    // A plain name is put in quotes, so commas in it do not split the list; quotes and backslashes
    // inside are escaped. An encoded name must stay unquoted, because encoded words are not
    // recognised inside a quoted string.
    if (PlainHeaderText(a.Name)) {
        name = "\"";
        for (char c : a.Name) {
            if (c == '"' || c == '\\') name += '\\';
            name += c;
        }
        name += '"';
    } else {
        name = EncodedWords(a.Name);
    }
    return name + " <" + a.Address + ">";
}

void AddAddressHeader(std::string& out, std::string_view field, const std::vector<MailAddress>& list) {
    if (list.empty()) return;
    out += field;
    out += ": ";
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Each further address goes on a continuation line, which starts with a space, so a long
        // list does not make one overlong line.
        if (i) out += ",\r\n ";
        out += FormatAddress(list[i]);
    }
    out += kCrlf;
}

// Cuts the base64 text into lines of 76 characters, the most MIME allows. For example, 100 bytes
// give 136 characters, written as lines of 76 and 60, and with two line ends that fills the 140
// reserved. Empty data gives no lines.
std::string Base64Lines(std::string_view data) {
    std::string b64 = kdt::Base64Encode(data);
    std::string out;
    out.reserve(b64.size() + b64.size() / 76 * 2 + 2);
    for (std::size_t i = 0; i < b64.size(); i += 76) {
        out.append(b64, i, 76);
        out += kCrlf;
    }
    return out;
}

// Gives two digits per byte, so 16 bytes make 32 digits. Each thread has its own engine and needs
// no lock. The values serve to be distinct, not secret.
std::string RandomHex(std::size_t bytes) {
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes; ++i) {
        auto v = static_cast<unsigned>(engine() & 0xFF);
        out += kHex[v >> 4];
        out += kHex[v & 0xF];
    }
    return out;
}

// The names come from fixed tables because mail dates are in English whatever the process's
// locale. The time is taken in UTC, which is why the offset is always +0000.
std::string DateHeader() {
    static constexpr std::array<const char*, 7> kDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[tm.tm_wday], tm.tm_mday,
                  kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string BaseName(const std::string& path) {
    // Both separators count, so a Windows path such as C:\docs\a.pdf also gives a.pdf.
    auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Goes by what follows the last dot, in any case: "NOTA.PDF" gives application/pdf. A name without
// a dot or with an ending not listed is sent as plain bytes.
std::string TypeOfFile(const std::string& name) {
    auto dot = name.find_last_of('.');
    std::string ext = dot == std::string::npos ? "" : Lower(name.substr(dot + 1));
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes{{
        {"pdf", "application/pdf"}, {"xml", "application/xml"}, {"txt", "text/plain"},
        {"html", "text/html"}, {"htm", "text/html"}, {"csv", "text/csv"},
        {"png", "image/png"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},
        {"zip", "application/zip"}, {"json", "application/json"}, {"gif", "image/gif"},
    }};
    for (const auto& [e, type] : kTypes)
        if (ext == e) return std::string(type);
    return "application/octet-stream";
}

// filename="x" when it is plain ASCII, else the RFC 2231 form.
std::string FileNameParam(const std::string& name) {
    // A quote or backslash also leads to the encoded form, as it would otherwise need escaping
    // inside the quoted name.
    bool plain = std::all_of(name.begin(), name.end(), [](char ch) {
        auto c = static_cast<unsigned char>(ch);
        return c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
    });
    if (plain) return "filename=\"" + name + "\"";
    return "filename*=UTF-8''" + kdt::PercentEncode(name, ".-_");
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("Não foi possível ler o anexo " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string TextType(const std::string& type) {
    return (type.empty() ? std::string("text/plain") : type) + "; charset=UTF-8";
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) text += kCrlf;
        text += lines[i];
    }
    return text;
}

}  // namespace

// Answers the first fault found, or an empty string when the message can be sent. Reply-To
// addresses are checked too but do not count as recipients.
std::string CheckAddresses(const MailMessage& message) {
    if (!ValidAddress(message.From.Address)) return "Endereço do remetente inválido: " + message.From.Address;
    bool any = false;
    for (const auto* list : {&message.Recipients, &message.CCList, &message.BccList, &message.ReplyTo}) {
        for (const auto& a : *list) {
            if (!ValidAddress(a.Address)) return "Endereço de destinatário inválido: " + a.Address;
            if (list != &message.ReplyTo) any = true;
        }
    }
    if (!any) return "Nenhum destinatário informado";
    return {};
}

std::string BuildMime(const MailMessage& message) {
    std::string out;
    out += "Date: " + DateHeader() + "\r\n";
    out += "From: " + FormatAddress(message.From) + "\r\n";
    AddAddressHeader(out, "To", message.Recipients);
    AddAddressHeader(out, "Cc", message.CCList);
    AddAddressHeader(out, "Reply-To", message.ReplyTo);
    out += "Subject: " + HeaderText(message.Subject) + "\r\n";
    auto at = message.From.Address.find('@');
    std::string domain = at == std::string::npos ? "localhost" : message.From.Address.substr(at + 1);
    out += "Message-ID: <" + RandomHex(16) + "@" + domain + ">\r\n";
    out += "MIME-Version: 1.0\r\n";

    std::string body = JoinLines(message.Body);
    // Without further parts the body is the whole content and no multipart frame is needed.
    if (message.MessageParts.empty()) {
        out += "Content-Type: " + TextType(message.ContentType) + "\r\n";
        out += "Content-Transfer-Encoding: base64\r\n\r\n";
        out += Base64Lines(body);
        return out;
    }

    // The underscore is not in the base64 alphabet, so no encoded line can be mistaken for the
    // boundary.
    std::string boundary = "=_dms_" + RandomHex(12);
    out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    out += "This is a multi-part message in MIME format.\r\n";
    out += "--" + boundary + "\r\n";
    out += "Content-Type: " + TextType(message.ContentType) + "\r\n";
    out += "Content-Transfer-Encoding: base64\r\n\r\n";
    out += Base64Lines(body);
    for (const auto& part : message.MessageParts) {
        out += "--" + boundary + "\r\n";
        if (part.kind == MailPart::Kind::Text) {
            out += "Content-Type: " + TextType(part.ContentType) + "\r\n";
            out += "Content-Disposition: inline\r\n";
            out += "Content-Transfer-Encoding: base64\r\n\r\n";
            out += Base64Lines(part.Text);
        } else {
            // Only the bare file name goes into the mail; the path is used for reading alone.
            std::string name = BaseName(part.FileName);
            std::string data = ReadWholeFile(part.FileName);
            out += "Content-Type: " + (part.ContentType.empty() ? TypeOfFile(name) : part.ContentType) + "\r\n";
            out += "Content-Disposition: attachment; " + FileNameParam(name) + "\r\n";
            out += "Content-Transfer-Encoding: base64\r\n\r\n";
            out += Base64Lines(data);
        }
    }
    // The two dashes at the end mark the last boundary; without them a reader would take the mail
    // as cut short.
    out += "--" + boundary + "--\r\n";
    return out;
}

}  // namespace dms::net
