#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>
#include <utility>
#include <vector>

// The settings file: one JSON object on one line. Its members keep the order in which they
// first appeared and members the program does not know survive every save, so the file is
// read into an ordered tree rather than a QJsonObject (which sorts its keys).
namespace settings_file {

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };

    static JsonValue string(QString text) { return {Kind::String, false, std::move(text), {}, {}}; }
    static JsonValue boolean(bool value) { return {Kind::Bool, value, {}, {}, {}}; }

    Kind kind = Kind::Null;
    bool flag = false;
    QString text;  // a string's decoded text, or a number exactly as the file wrote it
    std::vector<JsonValue> items;
    std::vector<std::pair<QString, JsonValue>> members;  // in order, names unique

    bool operator==(const JsonValue&) const = default;
};

class Settings {
public:
    const JsonValue* find(QStringView name) const;
    // The member's text; empty when it is absent or not a string.
    QString string(QStringView name) const;
    // True only for the JSON literal true.
    bool is_true(QStringView name) const;
    // Replaces the member where it stands, or appends it.
    void set(const QString& name, JsonValue value);

    const std::vector<std::pair<QString, JsonValue>>& members() const { return members_; }
    bool operator==(const Settings&) const = default;

private:
    friend std::optional<Settings> parse(QByteArrayView utf8);
    std::vector<std::pair<QString, JsonValue>> members_;
};

// The settings in the file's bytes, or nothing when they are not UTF-8, not JSON, or not an
// object at the top.
std::optional<Settings> parse(QByteArrayView utf8);

// One line: ", " between members, ": " after names, non-ASCII characters as themselves, no
// line break at the end.
QByteArray serialize(const Settings& settings);

// The folder Postrake under APPDATA on Windows, or under the home folder (elsewhere, and where
// APPDATA is absent or empty).
QString config_dir();
QString config_file();

// The settings in file; empty when the file is missing or unusable.
Settings load(const QString& file);
// The same, but a file that is there and cannot be read or parsed is first renamed to
// file + ".bad" (replacing an older one), so the next save does not destroy what the user may
// want back; set_aside then says so.
Settings load_or_set_aside(const QString& file, bool& set_aside);
// Replaces file as a whole, so a crash never leaves half a file behind; the file is readable
// by its owner only. False on failure.
bool save(const QString& file, const Settings& settings);
// The folder of file readable by its owner only, and file too when it is there: the settings
// name the account, and a file of an earlier version may hold a password.
void make_private(const QString& file);

}  // namespace settings_file
