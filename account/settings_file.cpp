/*
 * Reads the settings file into an ordered tree of JSON values and writes that tree back. Bytes are
 * decoded as UTF-8, Parser turns the text into a JsonValue, and the members of the top object
 * become the Settings; serialize goes the other way through write_value. Loading turns failures
 * into empty settings, and saving replaces the file through a temporary one. The settings hold no
 * link to their file, so callers pass the path each time.
 */
#include "account/settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <algorithm>

namespace settings_file {

namespace {

// Deeper nesting than any settings file needs; it keeps a hostile file from exhausting the stack.
constexpr int MAX_DEPTH = 64;

// ASCII digits only; QChar::isDigit also accepts the digits of other scripts, which JSON does not
// allow in numbers.
bool is_ascii_digit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Gives 0 to 15, so "b" and "B" are both 11, or -1 for a character that is not a hexadecimal
// digit.
int hex_digit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
}

// A recursive descent parser with one cursor, pos_, that only moves forward. Each parse method
// starts on the first character of its value and leaves pos_ just behind the last. After a failure
// pos_ may stand anywhere, so every caller passes the failure up instead of trying something else.
// An instance reads one document, and the text it views must outlive it.
class Parser {
public:
    explicit Parser(QStringView text) : text_(text) {}

    std::optional<JsonValue> document() {
        skip_blanks();
        std::optional<JsonValue> value = parse_value(0);
        skip_blanks();
        // The whole text must be used up: "{} x" is refused though it starts with a valid object.
        if (!value || pos_ != text_.size()) return std::nullopt;
        return value;
    }

private:
    void skip_blanks() {
        while (pos_ < text_.size()) {
            const char16_t c = text_[pos_].unicode();
            // The four blanks JSON allows; other Unicode spaces end the run and are refused by
            // whatever reads next.
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r') return;
            ++pos_;
        }
    }

    // Moves on only when the character matches, so callers can test for one alternative after
    // another.
    bool take(char16_t c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    bool take_word(QStringView word) {
        // Slicing needs pos_ within the text, which parse_value has checked. What follows the word
        // is not looked at here: in "truex" the word is taken and the caller then refuses the "x".
        if (!text_.sliced(pos_).startsWith(word)) return false;
        pos_ += word.size();
        return true;
    }

    std::optional<JsonValue> parse_value(int depth) {
        // The top value has depth 0 and each object or array adds one. Brackets nested 65 deep
        // still parse, the innermost at depth 64; a value inside that one would be at 65 and is
        // refused.
        if (depth > MAX_DEPTH || pos_ >= text_.size()) return std::nullopt;
        const char16_t c = text_[pos_].unicode();
        if (c == u'{') return parse_object(depth);
        if (c == u'[') return parse_array(depth);
        if (c == u'"') {
            std::optional<QString> text = parse_string();
            if (!text) return std::nullopt;
            return JsonValue::string(*text);
        }
        if (take_word(u"true")) return JsonValue::boolean(true);
        if (take_word(u"false")) return JsonValue::boolean(false);
        if (take_word(u"null")) return JsonValue{};
        // Everything else must be a number; parse_number refuses a character that cannot start
        // one.
        return parse_number();
    }

    std::optional<JsonValue> parse_object(int depth) {
        JsonValue object{JsonValue::Kind::Object, false, {}, {}, {}};
        // Steps over the brace parse_value has already seen.
        ++pos_;
        skip_blanks();
        if (take(u'}')) return object;
        for (;;) {
            skip_blanks();
            // Also refuses a comma before the closing brace, as in {"a": 1,}, because a name must
            // follow each comma.
            if (pos_ >= text_.size() || text_[pos_] != u'"') return std::nullopt;
            std::optional<QString> name = parse_string();
            if (!name) return std::nullopt;
            skip_blanks();
            if (!take(u':')) return std::nullopt;
            skip_blanks();
            std::optional<JsonValue> value = parse_value(depth + 1);
            if (!value) return std::nullopt;
            // A repeated name keeps its first place and its last value, as JSON readers do.
            auto same = std::find_if(object.members.begin(), object.members.end(),
                                     [&](const auto& member) { return member.first == *name; });
            if (same != object.members.end()) {
                // {"a": 1, "b": 2, "a": 3} becomes a = 3, then b = 2. This keeps names unique,
                // which Settings relies on: find stops at the first match.
                same->second = std::move(*value);
            } else {
                object.members.emplace_back(std::move(*name), std::move(*value));
            }
            skip_blanks();
            if (take(u'}')) return object;
            if (!take(u',')) return std::nullopt;
        }
    }

    std::optional<JsonValue> parse_array(int depth) {
        JsonValue array{JsonValue::Kind::Array, false, {}, {}, {}};
        ++pos_;
        skip_blanks();
        if (take(u']')) return array;
        for (;;) {
            skip_blanks();
            // After a comma a value is required, so "[1,]" fails here: the "]" is tried as a
            // number and refused.
            std::optional<JsonValue> value = parse_value(depth + 1);
            if (!value) return std::nullopt;
            array.items.push_back(std::move(*value));
            skip_blanks();
            if (take(u']')) return array;
            if (!take(u',')) return std::nullopt;
        }
    }

    bool at_digit() const { return pos_ < text_.size() && is_ascii_digit(text_[pos_]); }

    bool digits() {
        const qsizetype start = pos_;
        while (at_digit()) ++pos_;
        // False when there was no digit at all, which is how "-", "1." and "1e" are refused.
        return pos_ > start;
    }

    // Kept as written, so a number survives a save digit for digit.
    std::optional<JsonValue> parse_number() {
        const qsizetype start = pos_;
        take(u'-');
        // A leading zero stands alone before the fraction or exponent: "0" and "0.5" pass, "01"
        // does not.
        if (take(u'0')) {
            if (at_digit()) return std::nullopt;
        } else if (!digits()) {
            return std::nullopt;
        }
        if (take(u'.') && !digits()) return std::nullopt;
        if (take(u'e') || take(u'E')) {
            if (!take(u'+')) take(u'-');
            if (!digits()) return std::nullopt;
        }
        // The text is copied without conversion, so "-0.50e+3" stays exactly that, and digits a
        // double could not hold are not lost.
        return JsonValue{
            JsonValue::Kind::Number, false, text_.sliced(start, pos_ - start).toString(), {}, {}};
    }

    std::optional<char16_t> hex4() {
        // All four digits must be there before any is read, so the loop needs no check of its own.
        if (pos_ + 4 > text_.size()) return std::nullopt;
        char16_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hex_digit(text_[pos_++]);
            if (digit < 0) return std::nullopt;
            // Each digit shifts the earlier ones by 16: "00e9" runs through 0, 0, 14 and 14 * 16 +
            // 9 = 233. Four digits cannot exceed 16 bits.
            value = static_cast<char16_t>(value * 16 + digit);
        }
        return value;
    }

    std::optional<QString> parse_string() {
        // Steps over the opening quote, which both callers have checked.
        ++pos_;
        QString out;
        while (pos_ < text_.size()) {
            const QChar c = text_[pos_++];
            if (c == u'"') return out;
            // JSON wants control characters escaped, so a raw line break inside a string makes the
            // document invalid.
            if (c.unicode() < 0x20) return std::nullopt;
            if (c != u'\\') {
                out += c;
                continue;
            }
            // The text ends right after a backslash.
            if (pos_ >= text_.size()) return std::nullopt;
            const char16_t escape = text_[pos_++].unicode();
            switch (escape) {
                case u'"':
                    out += u'"';
                    break;
                case u'\\':
                    out += u'\\';
                    break;
                case u'/':
                    out += u'/';
                    break;
                case u'b':
                    out += u'\b';
                    break;
                case u'f':
                    out += u'\f';
                    break;
                case u'n':
                    out += u'\n';
                    break;
                case u'r':
                    out += u'\r';
                    break;
                case u't':
                    out += u'\t';
                    break;
                case u'u': {
                    // Kept as the code unit it names, a lone half of a surrogate pair too: the
                    // writer escapes such a half again, so the member survives a save as read.
                    const std::optional<char16_t> unit = hex4();
                    if (!unit) return std::nullopt;
                    out += QChar(*unit);
                    break;
                }
                default:
                    return std::nullopt;
            }
        }
        // The text ended before the closing quote.
        return std::nullopt;
    }

    QStringView text_;
    qsizetype pos_ = 0;
};

// True when the code unit at i is half of a surrogate pair without its other half.
bool lone_surrogate(const QString& text, qsizetype i) {
    const QChar c = text[i];
    // Only the direct neighbour counts. In high, high, low the first is alone and the other two
    // form a pair.
    if (c.isHighSurrogate()) return i + 1 >= text.size() || !text[i + 1].isLowSurrogate();
    if (c.isLowSurrogate()) return i == 0 || !text[i - 1].isHighSurrogate();
    return false;
}

void write_string(QString& out, const QString& text) {
    out += u'"';
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        switch (c.unicode()) {
            case u'"':
                out += u"\\\"";
                break;
            case u'\\':
                out += u"\\\\";
                break;
            case u'\b':
                out += u"\\b";
                break;
            case u'\f':
                out += u"\\f";
                break;
            case u'\n':
                out += u"\\n";
                break;
            case u'\r':
                out += u"\\r";
                break;
            case u'\t':
                out += u"\\t";
                break;
            default:
                if (c.unicode() < 0x20 || lone_surrogate(text, i)) {
                    out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
                } else {
                    out += c;
                }
        }
    }
    out += u'"';
}

// Calls itself for nested values and reads only the fields that belong to the kind.
void write_value(QString& out, const JsonValue& value) {
    switch (value.kind) {
        case JsonValue::Kind::Null:
            out += u"null";
            break;
        case JsonValue::Kind::Bool:
            out += value.flag ? u"true" : u"false";
            break;
        case JsonValue::Kind::Number:
            // Written without a check or quotes, so the text of a Number must already be valid
            // JSON.
            out += value.text;
            break;
        case JsonValue::Kind::String:
            write_string(out, value.text);
            break;
        case JsonValue::Kind::Array:
            out += u'[';
            for (std::size_t i = 0; i < value.items.size(); ++i) {
                if (i > 0) out += u", ";
                write_value(out, value.items[i]);
            }
            out += u']';
            break;
        case JsonValue::Kind::Object:
            out += u'{';
            for (std::size_t i = 0; i < value.members.size(); ++i) {
                if (i > 0) out += u", ";
                write_string(out, value.members[i].first);
                out += u": ";
                write_value(out, value.members[i].second);
            }
            out += u'}';
            break;
    }
}

}  // namespace

// The pointer leads into the settings and is good only until they change: set may replace the
// value or move the whole list when it appends.
const JsonValue* Settings::find(QStringView name) const {
    for (const auto& [key, value] : members_) {
        if (key == name) return &value;
    }
    return nullptr;
}

QString Settings::string(QStringView name) const {
    const JsonValue* value = find(name);
    return value && value->kind == JsonValue::Kind::String ? value->text : QString();
}

bool Settings::is_true(QStringView name) const {
    const JsonValue* value = find(name);
    return value && value->kind == JsonValue::Kind::Bool && value->flag;
}

void Settings::set(const QString& name, JsonValue value) {
    for (auto& [key, old] : members_) {
        if (key == name) {
            old = std::move(value);
            return;
        }
    }
    // Reached only when no member has the name, so names stay unique.
    members_.emplace_back(name, std::move(value));
}

std::optional<Settings> parse(QByteArrayView utf8) {
    // A byte order mark is kept as a character, so a file that starts with one is not JSON.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    // The decoder converts when its result is assigned to the QString, so hasError means something
    // only after this line.
    const QString text = decoder(utf8);
    if (decoder.hasError()) return std::nullopt;
    // The parser only views the text, but the values it returns own their strings and outlive it.
    std::optional<JsonValue> document = Parser(text).document();
    if (!document || document->kind != JsonValue::Kind::Object) return std::nullopt;
    Settings settings;
    settings.members_ = std::move(document->members);
    return settings;
}

QByteArray serialize(const Settings& settings) {
    // Wraps a copy of the members in an object value, so write_value handles the top level like
    // any nested object.
    JsonValue object{JsonValue::Kind::Object, false, {}, {}, settings.members()};
    QString out;
    write_value(out, object);
    return out.toUtf8();
}

QString config_dir() {
    // APPDATA means something only on Windows; elsewhere any process may have it set (Wine,
    // a shell carried over), and the settings would move with it.
#ifdef Q_OS_WIN
    const QString appdata = qEnvironmentVariable("APPDATA");
#else
    // Left empty, so the home folder is chosen below.
    const QString appdata;
#endif
    return QDir(appdata.isEmpty() ? QDir::homePath() : appdata)
        .filePath(QStringLiteral("Postrake"));
}

QString config_file() {
    return QDir(config_dir()).filePath(QStringLiteral("config.json"));
}

Settings load(const QString& file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) return {};
    // Unusable content gives empty settings and leaves the file as it is; load_or_set_aside is the
    // variant that moves it away.
    return parse(in.readAll()).value_or(Settings{});
}

Settings load_or_set_aside(const QString& file, bool& set_aside) {
    // Cleared first, so the caller does not see an old value when the file is missing or fine.
    set_aside = false;
    QFile in(file);
    if (!in.exists()) return {};
    if (in.open(QIODevice::ReadOnly)) {
        if (std::optional<Settings> settings = parse(in.readAll())) return *std::move(settings);
        // Windows does not rename a file that is still open.
        in.close();
    }
    const QString bad = file + QStringLiteral(".bad");
    // QFile::rename does not overwrite, so an older ".bad" file has to go first.
    QFile::remove(bad);
    // Stays false when the rename fails, though the settings returned are empty in that case too.
    set_aside = QFile::rename(file, bad);
    return {};
}

bool save(const QString& file, const Settings& settings) {
    // Writes go to a temporary file that takes the place of the real one only in commit; every
    // earlier return leaves the old file untouched.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return false;
    // Before a byte is written, so the new file is never readable by others, even briefly.
    if (!out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        out.cancelWriting();
        return false;
    }
    // The result needs no check: QSaveFile remembers a write error and commit then returns false.
    out.write(serialize(settings));
    return out.commit();
}

void make_private(const QString& file) {
    // The owner needs the execute right to enter the folder. This changes the whole folder that
    // holds the file, so the file should have a folder of its own. Failures are not reported.
    QFile::setPermissions(QFileInfo(file).absolutePath(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (QFile::exists(file)) {
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

}  // namespace settings_file
