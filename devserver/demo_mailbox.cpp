/*
 * Builds a mailbox from a seed and an end date, then serves it from a Dovecot server in a folder
 * of its own. The messages come from one Random whose draws happen in a fixed order, so adding,
 * dropping or moving a draw changes the messages after it and the digest. The summary is made
 * before the server because its byte total decides where the folder goes. Stopping runs the other
 * way: first the server object goes, then its folder.
 */
#include "devserver/demo_mailbox.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QSet>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "devserver/demo_folders.h"

namespace demo_mailbox {

using namespace Qt::StringLiterals;

namespace {

// splitmix64: tiny, and unlike the standard distributions it gives the same numbers with every
// compiler and library.
class Random {
public:
    // The seed is the whole state, so equal seeds replay the same sequence.
    explicit Random(quint64 seed) : state_(seed) {}
    quint64 next() {
        quint64 z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // n must be above zero, since the remainder by zero is undefined. The result runs from 0 to n
    // - 1.
    qsizetype below(qsizetype n) { return static_cast<qsizetype>(next() % quint64(n)); }
    // Keeps the top 53 bits, as many as a double holds exactly, and scales them into 0 up to but
    // not including 1. So chance(0) never holds and chance(1) or more always does.
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    bool chance(double p) { return unit() < p; }
    // Log-uniform, so small sizes are common and large ones rare but present.
    qint64 size_between(qint64 low, qint64 high) {
        // Draws evenly between the logarithms of the limits: from 2 KB to 16 KB, a draw of 0.5
        // gives about 5.7 KB, where an even spread over the sizes would give 9 KB. Both limits
        // must be above zero.
        return static_cast<qint64>(std::exp(
            std::log(double(low)) + unit() * (std::log(double(high)) - std::log(double(low)))));
    }
    // Takes exactly one draw; items must not be empty.
    template <typename T>
    const T& pick(const std::vector<T>& items) {
        return items[static_cast<std::size_t>(below(static_cast<qsizetype>(items.size())))];
    }

private:
    quint64 state_;
};

constexpr qint64 KB = 1024;
constexpr qint64 MB = 1024 * KB;

// The kind of a sender decides which folders it writes to, how large its messages are and how
// likely they are to be unread.
enum class Kind { Newsletter, Notification, Shop, Person, Spam };

// Subject languages; a sender's subjects are written, and encoded, in its language.
enum class Lang { English, TurkishUtf8, TurkishLatin5, PolishUtf8 };

struct Sender {
    QString name;
    QByteArray address;
    Kind kind;
    Lang lang;
    double weight;  // share of INBOX
    std::vector<QString> subjects;
};

// "=?charset?enc?text?=" words of at most 75 characters, separated by blanks (which decoders
// drop between encoded words), on one line.
QByteArray encoded_words(const QString& text, Lang lang) {
    QByteArray bytes;
    if (lang == Lang::TurkishLatin5) {
        // ISO-8859-9 is Latin-1 with six Turkish letters in place of Icelandic ones.
        for (const QChar c : text) {
            switch (c.unicode()) {
                case u'Ğ':
                    bytes += '\xd0';
                    break;
                case u'İ':
                    bytes += '\xdd';
                    break;
                case u'Ş':
                    bytes += '\xde';
                    break;
                case u'ğ':
                    bytes += '\xf0';
                    break;
                case u'ı':
                    bytes += '\xfd';
                    break;
                case u'ş':
                    bytes += '\xfe';
                    break;
                default:
                    // Characters up to U+00FF keep their Latin-1 byte; anything beyond that and
                    // outside the cases above turns into a question mark.
                    bytes += static_cast<char>(c.unicode() < 0x100 ? c.unicode() : '?');
            }
        }
    } else {
        bytes = text.toUtf8();
    }
    // Only Polish text uses base64, so the mailbox holds both encodings of the header standard.
    const bool base64 = lang == Lang::PolishUtf8;
    const QByteArray head = lang == Lang::TurkishLatin5 ? "=?ISO-8859-9?Q?"
                            : base64                    ? "=?UTF-8?B?"
                                                        : "=?UTF-8?Q?";
    constexpr qsizetype WORD_LIMIT = 75;
    QByteArray out;
    QByteArray word;
    QByteArray chunk;  // base64: the raw bytes of the current word
    // Closes the current word and starts an empty one. Nothing is written when no characters are
    // waiting, so empty text gives empty output, and the blank goes only between words.
    const auto flush = [&] {
        if (word.isEmpty() && chunk.isEmpty()) return;
        if (!out.isEmpty()) out += ' ';
        out += head + (base64 ? chunk.toBase64() : word) + "?=";
        word.clear();
        chunk.clear();
    };
    for (qsizetype i = 0; i < bytes.size();) {
        // One character at a time, so a UTF-8 sequence never straddles two words.
        qsizetype length = 1;
        // UTF-8 continuation bytes have 10 as their top bits, so ş (C5 9F) is taken as one
        // character of length 2. ISO-8859-9 has one byte per character, and there a byte in that
        // range is a letter or sign of its own.
        if (lang != Lang::TurkishLatin5) {
            while (i + length < bytes.size() && (uchar(bytes[i + length]) & 0xc0) == 0x80) ++length;
        }
        const QByteArray character = bytes.mid(i, length);
        QByteArray piece;
        if (!base64) {
            for (const char byte : character) {
                const uchar u = uchar(byte);
                // Q encoding writes a blank as an underscore; a real underscore is not
                // alphanumeric, so it falls to the hex form below and the two stay distinct.
                if (u == ' ') {
                    piece += '_';
                } else if (u < 0x80 && std::isalnum(u)) {
                    piece += byte;
                } else {
                    // The padding keeps two digits for bytes below 16. The letter ş becomes
                    // =C5=9F, six characters for one letter.
                    piece += '=' + QByteArray::number(u, 16).toUpper().rightJustified(2, '0');
                }
            }
        }
        // The length the word would have with this character, counting the head and the closing
        // two characters. For base64 the head is 10 long: 45 raw bytes give 10 + 2 + 60 = 72 and
        // fit, while 46 give 76, so the word is closed first.
        const qsizetype would_be =
            head.size() + 2 +
            (base64 ? (chunk.size() + length + 2) / 3 * 4 : word.size() + piece.size());
        if (would_be > WORD_LIMIT) flush();
        word += piece;
        // Filled for both encodings, but only base64 output reads it; word stays empty there
        // because piece does.
        chunk += character;
        i += length;
    }
    flush();
    return out;
}

bool is_ascii(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// A single character outside ASCII sends the whole text through encoding; plain ASCII goes into
// the header as it is.
QByteArray header_text(const QString& text, Lang lang) {
    return is_ascii(text) ? text.toLatin1() : encoded_words(text, lang);
}

// Names use UTF-8 Q encoding whatever the sender's subject language. Encoded words stay outside
// quotes, because a mail reader does not decode them inside a quoted string.
QByteArray display_name(const QString& name) {
    return is_ascii(name) ? '"' + name.toLatin1() + '"' : encoded_words(name, Lang::TurkishUtf8);
}

// The order of this list matters as well as its content: pick_weighted walks it from the front, so
// moving a sender changes who a given draw selects. Each sender needs at least one subject, since
// pick cannot choose from none.
std::vector<Sender> make_senders() {
    std::vector<Sender> senders = {
        {u"Daily Brief"_s,
         "news@dailybrief.example.com",
         Kind::Newsletter,
         Lang::English,
         2400,
         {u"Daily Brief: markets, weather and a long read"_s, u"Daily Brief: the week ahead"_s,
          u"Daily Brief: five things to know today"_s, u"Daily Brief: weekend edition"_s}},
        {u"Build Bot"_s,
         "notifications@ci.example.dev",
         Kind::Notification,
         Lang::English,
         2000,
         {u"[garden-app] Build passed on main"_s, u"[garden-app] Build failed on main"_s,
          u"[postrake] Pipeline finished"_s, u"[postrake] New comment on your change"_s}},
        {u"Community Forum"_s,
         "digest@forum.example.org",
         Kind::Newsletter,
         Lang::English,
         1600,
         {u"Weekly digest: new topics you may like"_s, u"Someone replied to your post"_s,
          u"Your summary for this month"_s}},
        {u"Shopwise"_s,
         "deals@shopwise.example.com",
         Kind::Shop,
         Lang::English,
         1200,
         {u"Up to 50% off garden tools this weekend"_s, u"Your basket misses you"_s,
          u"New arrivals picked for you"_s, u"Your order has shipped"_s}},
        {u"Kargo Takip"_s,
         "bildirim@kargo.example.com.tr",
         Kind::Notification,
         Lang::TurkishLatin5,
         900,
         {u"Kargonuz yola çıktı"_s, u"Gönderiniz dağıtım şubesinde"_s,
          u"Siparişiniz teslim edildi"_s, u"İade talebiniz alındı"_s}},
        {u"Haber Bülteni"_s,
         "bulten@haber.example.com.tr",
         Kind::Newsletter,
         Lang::TurkishUtf8,
         700,
         {u"Günün özeti: öne çıkan haberler"_s, u"Haftalık bülten: ekonomi ve spor"_s,
          u"Hafta sonu seçkisi"_s}},
        {u"Bank Alerts"_s,
         "alerts@bank.example.net",
         Kind::Notification,
         Lang::English,
         500,
         {u"Card payment made"_s, u"Your monthly statement is ready"_s,
          u"A new device signed in"_s}},
        {u"Calendar"_s,
         "calendar-noreply@example.com",
         Kind::Notification,
         Lang::English,
         400,
         {u"Reminder: team meeting at 10:00"_s, u"Invitation: project review"_s,
          u"Updated invitation: planning"_s}},
    };

    struct Name {
        const char16_t* shown;
        const char* ascii;
        Lang lang;
    };
    const std::vector<Name> first = {
        {u"Ayşe", "ayse", Lang::TurkishUtf8},     {u"Mehmet", "mehmet", Lang::TurkishUtf8},
        {u"Zeynep", "zeynep", Lang::TurkishUtf8}, {u"Emre", "emre", Lang::TurkishUtf8},
        {u"Elif", "elif", Lang::TurkishUtf8},     {u"Çağan", "cagan", Lang::TurkishUtf8},
        {u"Łukasz", "lukasz", Lang::PolishUtf8},  {u"Agnieszka", "agnieszka", Lang::PolishUtf8},
        {u"Paweł", "pawel", Lang::PolishUtf8},    {u"Małgorzata", "malgorzata", Lang::PolishUtf8},
        {u"Anna", "anna", Lang::English},         {u"James", "james", Lang::English},
        {u"Olivia", "olivia", Lang::English},     {u"Noah", "noah", Lang::English},
        {u"Chloé", "chloe", Lang::English},       {u"Sam", "sam", Lang::English},
        {u"Priya", "priya", Lang::English},
    };
    const std::vector<Name> last = {
        {u"Yılmaz", "yilmaz", Lang::English}, {u"Kaya", "kaya", Lang::English},
        {u"Wójcik", "wojcik", Lang::English}, {u"Nowak", "nowak", Lang::English},
        {u"Smith", "smith", Lang::English},   {u"Brown", "brown", Lang::English},
        {u"Demir", "demir", Lang::English},   {u"Kowalski", "kowalski", Lang::English},
    };
    const std::vector<QByteArray> domains = {"example.com", "example.net", "example.org",
                                             "mail.example.com.tr", "poczta.example.pl"};
    const std::vector<QString> english = {u"Lunch on Thursday?"_s,   u"Notes from today's call"_s,
                                          u"Photos from the trip"_s, u"Re: the quarterly numbers"_s,
                                          u"Quick question"_s,       u"Draft for your review"_s,
                                          u"Fwd: tickets"_s,         u"Happy birthday!"_s,
                                          u"Re: garden plans"_s};
    const std::vector<QString> turkish = {u"Toplantı notları"_s, u"Yarın görüşelim mi?"_s,
                                          u"Fotoğraflar ektedir"_s, u"Bütçe taslağı"_s};
    const std::vector<QString> polish = {u"Spotkanie w czwartek"_s, u"Zdjęcia z wycieczki"_s,
                                         u"Pytanie o budżet"_s, u"Życzenia urodzinowe"_s};

    // 49 people; the first few write often, the rest now and then.
    constexpr int PEOPLE = 49;
    // Seventeen given names serve 49 people in three rounds, and the family index moves by 6 each
    // round, so no full name or address repeats. For i = 0, 17 and 34 the given name is the same
    // and the family indexes are 0, 6 and 4.
    for (int i = 0; i < PEOPLE; ++i) {
        const Name& given = first[static_cast<std::size_t>(i) % first.size()];
        const Name& family = last[static_cast<std::size_t>(i * 5 + i / 17) % last.size()];
        // The given name decides the language of the extra subjects.
        const Lang lang = given.lang;
        // Everyone has the English subjects; Turkish and Polish writers get their own added, so
        // their mail mixes plain and encoded headers.
        std::vector<QString> subjects = english;
        if (lang == Lang::TurkishUtf8)
            subjects.insert(subjects.end(), turkish.begin(), turkish.end());
        if (lang == Lang::PolishUtf8) subjects.insert(subjects.end(), polish.begin(), polish.end());
        // The weight falls from 925 for the first person to 740 for the second and about 71 for
        // the last. All people together come to about 10,000 and the eight senders above to 9,700,
        // so in an INBOX of 20,000 a weight is close to a message count.
        senders.push_back(
            {QString::fromUtf16(given.shown) + u' ' + QString::fromUtf16(family.shown),
             QByteArray(given.ascii) + '.' + family.ascii + '@' +
                 domains[static_cast<std::size_t>(i) % domains.size()],
             Kind::Person, lang, 3700.0 / (i + 4), std::move(subjects)});
    }
    // Equal weights give these three the same chance. They share a kind with no other sender, so
    // they appear only in folders whose plan lists Spam.
    for (const auto& [name, address] : std::vector<std::pair<QString, QByteArray>>{
             {u"Lucky Winner Desk"_s, "prize@win.example.biz"},
             {u"Pharmacy Online"_s, "sales@pills.example.biz"},
             {u"Crypto Alert"_s, "alert@coins.example.biz"}}) {
        senders.push_back({name,
                           address,
                           Kind::Spam,
                           Lang::English,
                           1,
                           {u"You have won a prize"_s, u"Limited offer, act now"_s,
                            u"Your account needs verification"_s}});
    }
    return senders;
}

// Walks the pool, subtracting weights until the draw is used up. With three weights of 1 and a
// draw of 0.5, left goes from 1.5 to 0.5 to -0.5, which picks the second sender. The pool must not
// be empty and total_weight must be the sum of its weights.
const Sender& pick_weighted(Random& random, const std::vector<const Sender*>& pool,
                            double total_weight) {
    double left = random.unit() * total_weight;
    for (const Sender* sender : pool) {
        left -= sender->weight;
        if (left < 0) return *sender;
    }
    // Reached only when rounding in the subtractions leaves left at or just above zero after the
    // last sender.
    return *pool.back();
}

// Writes the same instant in the sender's own zone; only the shown clock time and offset change.
QByteArray date_header(const QDateTime& utc, int offset_minutes) {
    const QDateTime local = utc.toOffsetFromUtc(offset_minutes * 60);
    const int magnitude = std::abs(offset_minutes);
    // The C locale keeps day and month names English, as mail headers require, whatever the user's
    // language. Hours and minutes of the offset are joined as digits: -300 minutes gives 300 / 60
    // * 100 + 0 = 500, written as -0500.
    return QLocale::c().toString(local, u"ddd, dd MMM yyyy HH:mm:ss").toLatin1() +
           (offset_minutes < 0 ? " -" : " +") +
           QByteArray::number(magnitude / 60 * 100 + magnitude % 60).rightJustified(4, '0');
}

// A person's message takes two draws, one for the attachment and one for the size, while the other
// kinds take one. Changing a sender's kind therefore shifts the draws of the messages that follow.
qint64 message_size(Random& random, Kind kind) {
    switch (kind) {
        case Kind::Newsletter:
            return random.size_between(5 * KB, 24 * KB);
        case Kind::Notification:
            return random.size_between(2 * KB, 6 * KB);
        case Kind::Shop:
            return random.size_between(4 * KB, 20 * KB);
        case Kind::Spam:
            return random.size_between(3 * KB, 12 * KB);
        case Kind::Person:
            // Now and then an attachment.
            return random.chance(0.01) ? random.size_between(150 * KB, 1000 * KB)
                                       : random.size_between(2 * KB, 16 * KB);
    }
    return 4 * KB;
}

// The base chance that a message is unread; generate raises it for recent mail.
double unread_share(Kind kind) {
    switch (kind) {
        case Kind::Newsletter:
            return 0.45;
        case Kind::Shop:
            return 0.55;
        case Kind::Notification:
            return 0.25;
        case Kind::Spam:
            return 0.9;
        case Kind::Person:
            return 0.04;
    }
    return 0;
}

// One folder to fill: exactly count messages, each from a sender whose kind is listed. At least
// one sender must match, or the weighted pick has nothing to choose from.
struct FolderPlan {
    QString folder;
    qsizetype count;
    std::vector<Kind> kinds;  // who writes there
};

}  // namespace

// Equal seed and end give equal messages, covering the three years up to end. The result runs
// oldest first across all folders, not folder by folder.
QList<SeedMessage> generate(quint64 seed, const QDateTime& end) {
    Random random(seed);
    const std::vector<Sender> senders = make_senders();
    const QDateTime start = end.addYears(-3);
    const qint64 span = start.secsTo(end);
    // Zone offsets in minutes east of UTC, picked at random for each message and not tied to its
    // sender.
    const std::vector<int> offsets = {0, 60, 180, -300, 120};

    const std::vector<FolderPlan> plans = {
        {u"INBOX"_s, 20000, {Kind::Newsletter, Kind::Notification, Kind::Shop, Kind::Person}},
        {u"Work"_s, 600, {Kind::Person, Kind::Notification}},
        {u"Receipts"_s, 350, {Kind::Shop}},
        {u"Ödemeler"_s, 250, {Kind::Notification}},
        {u"Projects/Garden"_s, 150, {Kind::Person}},
        {u"Sent"_s, 800, {Kind::Person}},
        {u"Spam"_s, 300, {Kind::Spam}},
        {u"Trash"_s, 200, {Kind::Newsletter, Kind::Shop, Kind::Person}},
    };

    // Carries the sort key and the sender's kind beside the message, as the large-message step
    // below still needs the kind after sorting.
    struct Dated {
        qint64 at;
        Kind kind;
        SeedMessage message;
    };
    std::vector<Dated> all;
    for (const FolderPlan& plan : plans) {
        // These pointers lead into senders, which is const and outlives the loop, so they stay
        // valid.
        std::vector<const Sender*> pool;
        double total_weight = 0;
        for (const Sender& sender : senders) {
            if (std::find(plan.kinds.begin(), plan.kinds.end(), sender.kind) == plan.kinds.end()) {
                continue;
            }
            pool.push_back(&sender);
            total_weight += sender.weight;
        }
        // In this folder the picked sender becomes the recipient and the demo user the author.
        const bool sent = plan.folder == u"Sent";
        for (qsizetype i = 0; i < plan.count; ++i) {
            const Sender& sender = pick_weighted(random, pool, total_weight);
            // Spread evenly over the span, each at a random moment of its own slot, so the
            // list comes out oldest first.
            const qint64 at =
                qint64((double(i) + random.unit()) * double(span) / double(plan.count));
            // An INBOX slot is about 79 minutes long: three years divided by 20,000. As the draw
            // stays below 1, no message is dated after end.
            const QDateTime when = start.addSecs(at);
            SeedMessage message;
            message.folder = plan.folder;
            if (sent) {
                message.from_name = "\"Demo User\"";
                message.from_address = ADDRESS.toLatin1();
                message.to_address = sender.address;
                // The prefix stays outside the encoded part, so it is readable in the raw header
                // even when the subject is not ASCII.
                message.subject = "Re: " + header_text(random.pick(sender.subjects), sender.lang);
            } else {
                message.from_name = display_name(sender.name);
                message.from_address = sender.address;
                message.to_address = ADDRESS.toLatin1();
                message.subject = header_text(random.pick(sender.subjects), sender.lang);
            }
            message.date_header = date_header(when, random.pick(offsets));
            message.internal_date = when;
            message.size = message_size(random, sender.kind);
            const bool recent = when.daysTo(end) < 30;
            // Mail from the last 30 days is more often unread: a newsletter goes from 0.45 to
            // 0.75, and spam passes 1, so recent spam is never seen. Sent mail is always seen and,
            // as the test stops at sent, takes no draw here.
            message.seen = sent || !random.chance(unread_share(sender.kind) + (recent ? 0.3 : 0));
            all.push_back({at, sender.kind, std::move(message)});
        }
    }

    // Each folder is in order already, but the folders overlap in time. A stable sort keeps
    // messages of the same second in plan order, so the result does not depend on how a library's
    // sort treats ties.
    std::stable_sort(all.begin(), all.end(),
                     [](const Dated& a, const Dated& b) { return a.at < b.at; });

    // A few messages of several megabytes for the size tab, most of them recent so the first
    // scan of the newest messages finds some.
    std::vector<std::size_t> people_mail;
    // Collected after sorting, so a higher position in people_mail means a newer message. Mail
    // sent to people counts too, because its kind is that of the recipient.
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].kind == Kind::Person) people_mail.push_back(i);
    }
    constexpr int LARGE = 15;
    for (int k = 0; k < LARGE; ++k) {
        // Two thirds among the newest tenth of the people's mail, the rest anywhere.
        const qsizetype n = qsizetype(people_mail.size());
        // For k = 0 and 1 the index is near the end, for k = 2 anywhere, and so on: ten recent
        // picks and five free ones. With n = 10,000 the recent picks fall between 9,000 and 9,999.
        // n must be at least 10, or below would get zero. The same message may be picked twice, so
        // there can be fewer than 15 large ones.
        const qsizetype index = k % 3 != 2 ? n - 1 - random.below(n / 10) : random.below(n);
        SeedMessage& message = all[people_mail[static_cast<std::size_t>(index)]].message;
        message.size = random.size_between(5 * MB, 8 * MB);
        // This replaces a subject that may have been encoded; the new one is plain ASCII and can
        // go in directly.
        message.subject = "Photos and videos from the weekend";
    }

    QList<SeedMessage> messages;
    messages.reserve(qsizetype(all.size()));
    for (Dated& dated : all) messages.append(std::move(dated.message));
    return messages;
}

// Counts what a reader of the mailbox should find and condenses the list into one digest. The
// order of the messages matters to the digest, so the same mail in another order gives another
// value.
Summary summarize(const QList<SeedMessage>& messages) {
    Summary summary;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QSet<QByteArray> senders;
    for (const SeedMessage& message : messages) {
        ++summary.folders[message.folder];
        // Trash and Spam are left out, as in Gmail's All Mail; generate's plans give 22,650
        // messages in total and 22,150 here.
        if (message.folder != u"Trash" && message.folder != u"Spam") ++summary.all_mail;
        if (message.folder == u"INBOX" && !message.seen) ++summary.inbox_unread;
        summary.bytes += message.size;
        // Counts distinct addresses, so the demo user's own address adds one through the sent
        // mail.
        senders.insert(message.from_address);
        for (const QByteArray& field :
             {message.folder.toUtf8(), message.from_name, message.from_address, message.to_address,
              message.subject, message.date_header,
              QByteArray::number(message.internal_date.toSecsSinceEpoch()),
              QByteArray::number(message.size), QByteArray(message.seen ? "S" : "")}) {
            hash.addData(field);
            // A zero byte after each field marks where it ends. Without it, the fields "ab" and
            // "c" would hash the same as "a" and "bc".
            hash.addData(QByteArrayView("\0", 1));
        }
    }
    summary.senders = senders.size();
    summary.digest = hash.result().toHex();
    return summary;
}

// Throws when no private folder can be made; at that point no server exists yet.
DemoServer::DemoServer(quint64 seed, const QDateTime& end) {
    const QList<SeedMessage> messages = generate(seed, end);
    summary_ = summarize(messages);
    // A throwaway password like Gmail's app passwords: sixteen letters.
    QString password;
    // Drawn from the system's generator and not from the seeded one, so the password differs on
    // each run and cannot be worked out from the seed, and the messages stay the same.
    for (int i = 0; i < 16; ++i) {
        password += QChar(u'a' + QRandomGenerator::system()->bounded(26));
    }
    parent_ = demo_folders::parent_with_room(summary_.bytes);
    // The fallback is taken without a check for room.
    if (parent_.isEmpty()) parent_ = QDir::tempPath();
    demo_folders::remove_leftovers(parent_);
    own_dir_ = demo_folders::make_private(parent_);
    if (own_dir_.isEmpty()) {
        throw std::runtime_error("cannot make a private folder for the demo in " +
                                 parent_.toStdString());
    }
    server_ = std::make_unique<DovecotServer>(ADDRESS, password, own_dir_);
    server_->start();
    server_->seed(messages);
}

DemoServer::~DemoServer() {
    stop();
}

// May be called more than once, as the destructor does after an explicit stop: resetting an empty
// pointer does nothing, and the cleared own_dir_ skips the removal.
void DemoServer::stop() {
    // The server object goes first because the folder it was given is deleted next.
    server_.reset();
    // remove_tree takes the parent and the bare name apart, so the last part of the path is split
    // off again.
    if (!own_dir_.isEmpty()) demo_folders::remove_tree(parent_, QFileInfo(own_dir_).fileName());
    own_dir_.clear();
}

}  // namespace demo_mailbox
