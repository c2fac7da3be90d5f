// An e-mail message as callers prepare it, and its MIME text (RFC 5322/2045).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dms::net {

struct MailAddress {
    std::string Address;  // "user@host"
    std::string Name;     // display name, may be empty
};

// A part after the body: an attached file, or an inline text.
struct MailPart {
    enum class Kind { AttachedFile, Text };
    Kind kind = Kind::AttachedFile;
    std::string FileName;     // AttachedFile: full file name, read when the message is built
    std::string Text;         // Text: its content (UTF-8)
    std::string ContentType;  // empty: chosen from the file's extension, or text/plain
};

struct MailMessage {
    MailAddress From;
    std::vector<MailAddress> Recipients;     // To
    std::vector<MailAddress> CCList;         // Cc
    std::vector<MailAddress> BccList;        // envelope only, never in the headers
    std::vector<MailAddress> ReplyTo;
    std::string Subject;                     // UTF-8
    std::vector<std::string> Body;           // lines (UTF-8)
    std::string ContentType = "text/plain";  // of the body: text/plain or text/html
    std::vector<MailPart> MessageParts;

    void AddAttachment(std::string fileName, std::string contentType = {});
    void AddText(std::string text, std::string contentType = {});
};

// Every envelope recipient (To, Cc, Bcc), in that order.
std::vector<std::string> EnvelopeRecipients(const MailMessage& message);

// The addresses of a list joined by ", " (for instance "a@x.com, b@y.com").
std::string AddressList(const std::vector<MailAddress>& addresses);

// The addresses of a list separated by "," or ";" ("a@x.com; b@y.com"), in
// order, each trimmed, empty items left out; none has a display name.
std::vector<MailAddress> ParseAddressList(std::string_view list);

// Checks the message's addresses (sender and at least one recipient; no
// control characters, blanks or angle brackets, one '@'); answers the first
// fault's text, empty when sound.
std::string CheckAddresses(const MailMessage& message);

// The full MIME text with CRLF line ends: a single text body, or
// multipart/mixed with the body first and then the parts in order; texts in
// UTF-8 and base64, header texts that are not plain ASCII as RFC 2047 words,
// attached files in base64. Throws std::runtime_error when an attached file
// cannot be read.
std::string BuildMime(const MailMessage& message);

}  // namespace dms::net
