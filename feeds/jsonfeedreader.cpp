// JSON Feed read in one pass over the text, without a tree.

#include "feeds/jsonfeedreader.h"

#include "common/base/textrules.h"
#include "feeds/entrychoice.h"
#include "feeds/feedlinks.h"

#include <QString>

#include <array>
#include <optional>
#include <string>
#include <string_view>

// A feed's whole document is checked, to the last byte, for the syntax of
// RFC 8259, but only the few strings an item's note can use are ever decoded
// and kept; everything else is passed over where it stands. A feed of
// thousands of items thus costs no more memory than its first usable item,
// where a document tree would cost several times the body.

namespace {

// An item's members that a note may use.
enum class Member : quint8 { Title, Url, ExternalUrl, ContentText, ContentHtml, Summary, None };

struct MemberName {
    std::string_view name;
    Member member;
};

constexpr std::array<MemberName, 6> kItemMembers { {
    { "title", Member::Title },
    { "url", Member::Url },
    { "external_url", Member::ExternalUrl },
    { "content_text", Member::ContentText },
    { "content_html", Member::ContentHtml },
    { "summary", Member::Summary },
} };

// Longer than any name above: a key is kept only up to here.
constexpr size_t kLongestKeyKept = 16;

// What an item's members gave, as strings; a member written twice counts
// with its last value, as JSON readers that build objects take it.
struct ItemStrings {
    std::optional<std::string> title;
    std::optional<std::string> url;
    std::optional<std::string> externalUrl;
    std::array<std::optional<EntryText>, 3> texts; // content_text, content_html, summary
};

// Where a value stands in the document, and so what is kept of it.
enum class Role : quint8 { Document, Items, Item, Ignored };

class JsonFeedScan {
public:
    JsonFeedScan(QByteArrayView text, const FeedSource &source) : m_text(text), m_source(source) { }

    std::variant<EntryFields, FeedParseFailed> run(TextOffset start)
    {
        skipBlanks();
        bool isObject = peek() == '{';
        bool read = value(Role::Document, 1);
        if (read) {
            skipBlanks();
            if (m_at < m_text.size())
                read = failAfterNext(QStringLiteral("text after the end of the document"));
        }
        if (!read) {
            if (m_tooDeep)
                return FeedParseFailed {
                    QStringLiteral("JSON nests more than %1 levels deep").arg(kDeepestNesting)
                };
            return FeedParseFailed { whereScanEnded(start) };
        }
        if (!isObject)
            return FeedParseFailed { QStringLiteral("the JSON text is no object") };
        return m_choice.entry() ? fieldsOf(*m_choice.entry(), m_choice.link()) : EntryFields {};
    }

private:
    char peek() const { return m_at < m_text.size() ? m_text[m_at] : '\0'; }
    bool atEnd() const { return m_at >= m_text.size(); }

    void skipBlanks()
    {
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                return;
            ++m_at;
        }
    }

    // The reason, said to stand just past the character that broke the
    // syntax: where a reader taking characters one at a time stops. A line
    // break stays on its own line, which is where a person looks for it.
    bool failAfterNext(const QString &reason)
    {
        if (m_at < m_text.size() && m_text[m_at] != '\n')
            ++m_at;
        m_error = reason;
        return false;
    }

    bool value(Role role, qsizetype depth)
    {
        skipBlanks();
        switch (peek()) {
        case '{':
            return object(role, depth);
        case '[':
            return array(role, depth);
        case '"':
            return string(nullptr, 0);
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            if (peek() == '-' || (peek() >= '0' && peek() <= '9'))
                return number();
            if (atEnd())
                return failAfterNext(QStringLiteral("the document ends where a value was expected"));
            return failAfterNext(QStringLiteral("a value was expected"));
        }
    }

    bool enter(qsizetype depth)
    {
        if (depth <= kDeepestNesting)
            return true;
        m_tooDeep = true;
        return failAfterNext(QStringLiteral("too deep"));
    }

    bool object(Role role, qsizetype depth)
    {
        if (!enter(depth))
            return false;
        ++m_at; // {
        const bool collecting = role == Role::Item && !m_choice.settled();
        if (collecting)
            m_item = {};
        skipBlanks();
        if (peek() == '}') {
            ++m_at;
            if (collecting)
                finishItem();
            return true;
        }
        for (;;) {
            skipBlanks();
            if (peek() != '"')
                return failAfterNext(QStringLiteral("a member's name was expected"));
            std::string key;
            if (!string(&key, kLongestKeyKept))
                return false;
            skipBlanks();
            if (peek() != ':')
                return failAfterNext(QStringLiteral("a colon was expected after a member's name"));
            ++m_at;
            bool read = false;
            if (role == Role::Document && key == "items" && !m_itemsSeen) {
                skipBlanks();
                m_itemsSeen = true;
                read = value(peek() == '[' ? Role::Items : Role::Ignored, depth + 1);
            } else if (collecting) {
                read = itemMember(memberOf(key), depth + 1);
            } else {
                read = value(Role::Ignored, depth + 1);
            }
            if (!read)
                return false;
            skipBlanks();
            if (peek() == ',') {
                ++m_at;
                continue;
            }
            if (peek() == '}') {
                ++m_at;
                break;
            }
            return failAfterNext(QStringLiteral("a comma or the end of the object was expected"));
        }
        if (collecting)
            finishItem();
        return true;
    }

    bool array(Role role, qsizetype depth)
    {
        if (!enter(depth))
            return false;
        ++m_at; // [
        skipBlanks();
        if (peek() == ']') {
            ++m_at;
            return true;
        }
        for (;;) {
            if (!value(role == Role::Items ? Role::Item : Role::Ignored, depth + 1))
                return false;
            skipBlanks();
            if (peek() == ',') {
                ++m_at;
                continue;
            }
            if (peek() == ']') {
                ++m_at;
                return true;
            }
            return failAfterNext(QStringLiteral("a comma or the end of the array was expected"));
        }
    }

    static Member memberOf(const std::string &key)
    {
        for (const MemberName &known : kItemMembers) {
            if (key == known.name)
                return known.member;
        }
        return Member::None;
    }

    // One member of the item being collected: a string kept, anything else
    // only checked (and no string for that member).
    bool itemMember(Member member, qsizetype depth)
    {
        skipBlanks();
        if (member == Member::None)
            return value(Role::Ignored, depth);
        const bool isString = peek() == '"';
        std::string text;
        const size_t keep
            = member == Member::ContentText || member == Member::ContentHtml || member == Member::Summary
            ? size_t(kEntryTextBytes)
            : std::string::npos;
        m_cut = false;
        if (!(isString ? string(&text, keep) : value(Role::Ignored, depth)))
            return false;
        std::optional<std::string> kept;
        if (isString)
            kept = std::move(text);
        const auto textAt = [&](size_t at, TextKind kind) {
            m_item.texts[at]
                = kept ? std::optional(EntryText { std::move(*kept), kind, m_cut }) : std::nullopt;
        };
        switch (member) {
        case Member::Title:
            m_item.title = std::move(kept);
            break;
        case Member::Url:
            m_item.url = std::move(kept);
            break;
        case Member::ExternalUrl:
            m_item.externalUrl = std::move(kept);
            break;
        case Member::ContentText:
            textAt(0, TextKind::Plain);
            break;
        case Member::ContentHtml:
            textAt(1, TextKind::Html);
            break;
        case Member::Summary:
            textAt(2, TextKind::Plain);
            break;
        case Member::None:
            break;
        }
        return true;
    }

    // url is the item's own page; external_url, for a link blog, the page
    // the item is about.
    std::optional<QString> linkOf(const ItemStrings &item) const
    {
        for (const std::optional<std::string> *written : { &item.url, &item.externalUrl }) {
            if (*written) {
                if (std::optional<QString> link = webLinkOf(**written, {}, m_source))
                    return link;
            }
        }
        return std::nullopt;
    }

    void finishItem()
    {
        std::optional<QString> link = linkOf(m_item);
        m_choice.offer(std::move(m_item), std::move(link));
        m_item = {};
    }

    EntryFields fieldsOf(const ItemStrings &item, const std::optional<QString> &link) const
    {
        EntryFields fields;
        // Titles are optional, and micro.blog and its kin write an empty one
        // for every post without.
        if (item.title && !trimBlanks(QString::fromStdString(*item.title)).isEmpty())
            fields.title = EntryText { *item.title, TextKind::Plain };
        for (const std::optional<EntryText> &text : item.texts) {
            if (text)
                fields.texts.push_back(*text);
        }
        fields.link = link;
        return fields;
    }

    // A string, its escapes undone into `into` (at most `keep` bytes of it,
    // never a character cut; m_cut says so) unless that is null.
    bool string(std::string *into, size_t keep)
    {
        ++m_at; // "
        for (;;) {
            const qsizetype runStart = m_at;
            while (m_at < m_text.size() && m_text[m_at] != '"' && m_text[m_at] != '\\'
                && static_cast<unsigned char>(m_text[m_at]) >= 0x20)
                ++m_at;
            if (into)
                append(*into, std::string_view(m_text.data() + runStart, size_t(m_at - runStart)), keep);
            if (atEnd())
                return failAfterNext(QStringLiteral("the document ends inside a string"));
            const char c = m_text[m_at];
            if (c == '"') {
                ++m_at;
                return true;
            }
            if (c != '\\')
                return failAfterNext(QStringLiteral("a control character inside a string"));
            ++m_at;
            char32_t character = 0;
            switch (peek()) {
            case '"':
            case '\\':
            case '/':
                character = char32_t(peek());
                break;
            case 'b':
                character = U'\b';
                break;
            case 'f':
                character = U'\f';
                break;
            case 'n':
                character = U'\n';
                break;
            case 'r':
                character = U'\r';
                break;
            case 't':
                character = U'\t';
                break;
            case 'u':
                if (!unicodeEscape(character))
                    return false;
                --m_at; // the last hex digit, passed below like any escape letter
                break;
            default:
                return failAfterNext(QStringLiteral("an escape that JSON does not have"));
            }
            ++m_at;
            if (into) {
                const QByteArray utf8 = QString::fromUcs4(&character, 1).toUtf8();
                append(*into, std::string_view(utf8.constData(), size_t(utf8.size())), keep);
            }
        }
    }

    // \uXXXX, or a surrogate pair of two; m_at on the "u", left past the
    // last digit. A lone surrogate is no character: U+FFFD stands for it.
    bool unicodeEscape(char32_t &character)
    {
        const auto hex = [this](char32_t &unit) {
            unit = 0;
            for (int digit = 0; digit < 4; ++digit) {
                ++m_at;
                const char c = peek();
                const int value = c >= '0' && c <= '9' ? c - '0'
                    : c >= 'a' && c <= 'f'             ? c - 'a' + 10
                    : c >= 'A' && c <= 'F'             ? c - 'A' + 10
                                                       : -1;
                if (value < 0)
                    return failAfterNext(QStringLiteral("an escape \\u without four hex digits"));
                unit = unit * 16 + char32_t(value);
            }
            ++m_at;
            return true;
        };
        if (!hex(character))
            return false;
        if (character >= 0xD800 && character <= 0xDBFF && m_text.sliced(m_at).startsWith("\\u")) {
            const qsizetype second = m_at;
            ++m_at;
            char32_t low = 0;
            if (!hex(low))
                return false;
            if (low >= 0xDC00 && low <= 0xDFFF)
                character = 0x10000 + ((character - 0xD800) << 10) + (low - 0xDC00);
            else
                m_at = second; // read again as an escape of its own
        }
        if (character >= 0xD800 && character <= 0xDFFF)
            character = 0xFFFD;
        return true;
    }

    void append(std::string &into, std::string_view run, size_t keep)
    {
        if (into.size() + run.size() <= keep) {
            into += run;
            return;
        }
        size_t room = keep - std::min(into.size(), keep);
        // Back to the start of a character.
        while (room > 0 && room < run.size() && (static_cast<unsigned char>(run[room]) & 0xC0) == 0x80)
            --room;
        into += run.substr(0, room);
        m_cut = true;
    }

    bool number()
    {
        const auto digits = [this] {
            const qsizetype from = m_at;
            while (peek() >= '0' && peek() <= '9')
                ++m_at;
            return m_at > from;
        };
        if (peek() == '-')
            ++m_at;
        if (peek() == '0')
            ++m_at;
        else if (!digits())
            return failAfterNext(QStringLiteral("a number without digits"));
        if (peek() == '.') {
            ++m_at;
            if (!digits())
                return failAfterNext(QStringLiteral("a number without digits after its point"));
        }
        if (peek() == 'e' || peek() == 'E') {
            ++m_at;
            if (peek() == '+' || peek() == '-')
                ++m_at;
            if (!digits())
                return failAfterNext(QStringLiteral("a number without digits in its exponent"));
        }
        return true;
    }

    bool literal(std::string_view word)
    {
        for (const char c : word) {
            if (peek() != c)
                return failAfterNext(QStringLiteral("a value was expected"));
            ++m_at;
        }
        return true;
    }

    // A person looks for a line and a column (from 1, in bytes, as the XML
    // reader counts them).
    QString whereScanEnded(TextOffset start) const
    {
        const QByteArrayView before = m_text.first(std::min(m_at, m_text.size()));
        const qsizetype lineStart = before.lastIndexOf('\n') + 1;
        const qsizetype line = before.count('\n') + 1;
        return QStringLiteral("JSON at line %1, column %2: %3")
            .arg(start.lineInBody(line))
            .arg(start.columnInBody(line, before.size() - lineStart + 1))
            .arg(m_error);
    }

    QByteArrayView m_text;
    const FeedSource &m_source;
    qsizetype m_at = 0;
    QString m_error;
    bool m_tooDeep = false;
    bool m_itemsSeen = false;
    bool m_cut = false;
    ItemStrings m_item;
    EntryChoice<ItemStrings> m_choice;
};

} // namespace

std::variant<EntryFields, FeedParseFailed> readJsonFeed(
    QByteArrayView utf8, const FeedSource &source, TextOffset start)
{
    return JsonFeedScan(utf8, source).run(start);
}
