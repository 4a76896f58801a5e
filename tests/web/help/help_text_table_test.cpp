/*
 * Checks a fixed table that maps an id to a help text and a shown flag, going only through its two
 * lookups by id. Two tests pin where the rows sit, by sampled ids, totals and sums over whole id
 * ranges. The other two pin the wording, by properties of the texts and by full comparison. Each
 * test builds its own table, so they share no state and can run in any order. The totals stand in
 * both placement tests, so adding, removing, hiding or emptying a row means updating both.
 */
#include "web/help/help_text_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

namespace {

// The flag and the text are independent, so both are needed: a hidden row can hold a text and a
// shown row can be empty. The first character is read without a null check, which relies on the
// lookup giving a valid string for whatever id is passed. The signature must stay as it is,
// because a table of function pointers below takes this function directly.
bool written(const HelpTextTable& t, int32_t id) { return t.isShown(id) && t.text(id)[0] != '\0'; }

} // namespace

// Every id's row: texts and flags of the rows of unregistered ids are fixed
// too, though nothing reads them.
TEST(HelpTextTable, EveryRowsTextAndFlag)
{
    const HelpTextTable t;
    int withText = 0;
    int writtenCount = 0;
    int shownEmpty = 0;
    // Starts below zero and runs to 13299, so ids outside the table are looked up too and must
    // give an empty string instead of a null pointer.
    for (int32_t id = -5; id < 13300; ++id) {
        // Has to be an assertion that ends the test, since the next line reads through the
        // pointer.
        ASSERT_NE(t.text(id), nullptr);
        const bool empty = t.text(id)[0] == '\0';
        withText += !empty;
        writtenCount += written(t, id);
        // An id counts here or as written, not both, because the two differ on whether the text is
        // empty. The expected totals therefore give 633 + 60 = 693 shown ids, and 1724 - 633 =
        // 1091 texts whose flag is off.
        shownEmpty += t.isShown(id) && empty;
    }
    EXPECT_EQ(withText, 1724);
    EXPECT_EQ(writtenCount, 633);
    EXPECT_EQ(shownEmpty, 60);

    // Rows of ids the tree never registers, and ids without a row.
    for (int32_t id : {1, 113, 3726, 3745, 11287}) EXPECT_TRUE(written(t, id)) << id;
    for (int32_t id : {136, 2801, 4043, 4064, 11229}) EXPECT_TRUE(t.isShown(id) && t.text(id)[0] == '\0') << id;
    for (int32_t id : {3963, 6, 10054, 11733}) EXPECT_TRUE(!t.isShown(id) && t.text(id)[0] != '\0') << id;
    // Several of these border on a row tested above, which catches a range that is one id too
    // long: 0 and 2 surround 1, 3725 comes before 3726, and 11734 follows 11733. An id without a
    // row must look like a hidden, empty one.
    for (int32_t id : {0, 2, 3725, 11734, 11999, 12000, 13232, -1}) {
        EXPECT_FALSE(t.isShown(id)) << id;
        EXPECT_STREQ(t.text(id), "") << id;
    }

    // Rows of registered settings.
    for (int32_t id : {4226, 4326, 4426, 4653, 525, 4121, 11285, 458}) EXPECT_TRUE(written(t, id)) << id;
    // An id passes here if it is hidden or if its text is empty. 4227, 4327 and 4427 each come
    // right after a run of ten destination ids, such as 4217 to 4226, so a run that is too long
    // fails.
    for (int32_t id : {4227, 4327, 4427, 4654, 524, 6679, 6759, 6760, 11078, 6637}) EXPECT_FALSE(written(t, id)) << id;
    // Shown but not written, as the loop above requires, leaves only one case for this id: its
    // text is empty. The next id is the reverse, hidden with its text still readable.
    EXPECT_TRUE(t.isShown(11078));
    EXPECT_FALSE(t.isShown(10178));
    EXPECT_STREQ(t.text(10178), "Non-audio settings.");
}

// Which ids hold a row is fixed data: a range moved by one id keeps every count
// above but changes the sum of its ids, and a sum of squares catches two
// ranges moved the opposite way.
TEST(HelpTextTable, EveryRowSitsAtItsId)
{
    const HelpTextTable t;
    // One way of classifying ids, with the totals expected for it. The predicate is a plain
    // function pointer, so a lambda used here must not capture anything. The totals are 64-bit
    // because the largest sum of squares, 66806636103, does not fit in 32 bits.
    struct Kind {
        const char* name;
        bool (*holds)(const HelpTextTable&, int32_t);
        int64_t count;
        int64_t sum;
        int64_t sumOfSquares;
    };
    // For example, a row moved from id 10 to 11 raises the sum by 1. If another moves from 21 to
    // 20 at the same time, the sum is unchanged, but the squares change by 21 - 41 = -20.
    const Kind kinds[] = {
        {"with a text", [](const HelpTextTable& table, int32_t id) { return table.text(id)[0] != '\0'; }, 1724,
         8447705, 66806636103},
        {"written", written, 633, 1948041, 9761630245},
        {"shown with the empty text",
         [](const HelpTextTable& table, int32_t id) { return table.isShown(id) && table.text(id)[0] == '\0'; }, 60,
         295759, 1661199899},
    };
    for (const Kind& kind : kinds) {
        int64_t count = 0;
        int64_t sum = 0;
        int64_t sumOfSquares = 0;
        // Id 0 would add nothing to either sum, so only the count can reveal a row there. Negative
        // ids are left to the first test.
        for (int32_t id = 0; id < HelpTextTable::kIdLimit; ++id) {
            if (!kind.holds(t, id)) continue;
            ++count;
            sum += id;
            // One factor is widened before multiplying, so the product itself is 64-bit; in 32
            // bits it would overflow from id 46341 on.
            sumOfSquares += int64_t{id} * id;
        }
        // These three do not stop the test, so a failure shows all the totals together: a wrong
        // count means rows were gained or lost, while a right count with a wrong sum means rows
        // moved.
        EXPECT_EQ(count, kind.count) << kind.name;
        EXPECT_EQ(sum, kind.sum) << kind.name;
        EXPECT_EQ(sumOfSquares, kind.sumOfSquares) << kind.name;
    }
}

TEST(HelpTextTable, TextsThatReachTheBrowser)
{
    const HelpTextTable t;
    // The length stops at the first null character, so a text cut short fails here.
    EXPECT_EQ(std::strlen(t.text(542)), 1059u);
    EXPECT_STREQ(t.text(525),
                 "Web interface port number.\n\nThe port number at which the web interface can be reached. To access "
                 "it, go to http://ip_address_of_pc:port/\n\nSo for example, on a local pc with the web host "
                 "configured at port 8080 you can use http://127.0.0.1:8080/ .");
    EXPECT_TRUE(std::string(t.text(4121)).ends_with(
        "192/8 Only check the first 8 bits, so any addres that starts with 192. 127.0.0.1, 192.168.100.101 Those two "
        "addresses."));
    EXPECT_NE(std::string(t.text(5349)).find("(We say \"make it hard\" because"), std::string::npos);
    // Compares the pointers, not the characters: the first and the last of ten destinations must
    // return the same stored string. Equal copies in separate storage would fail.
    EXPECT_EQ(t.text(4217), t.text(4226));
    for (int32_t id = 0; id < HelpTextTable::kIdLimit; ++id) {
        const std::string text = t.text(id);
        if (written(t, id)) {
            // The set holds two characters, a backslash and a carriage return, and finding either
            // one fails. This catches escape sequences left undecoded and line ends other than a
            // bare newline, which is allowed. Hidden texts are not held to this.
            EXPECT_EQ(text.find_first_of("\\\r"), std::string::npos) << id;
        }
    }
}

// Every text a browser receives, whole; a destination text serves all ten destinations of its kind.
TEST(HelpTextTable, EveryWrittenTextWhole)
{
    // The literals are compared byte for byte, so entities such as &nbsp; are expected undecoded,
    // and a change of wording must be made in the table and here alike. Adjacent pieces are joined
    // without a separator, so the space between two words has to stand inside one of the pieces.
    const std::pair<int32_t, const char*> texts[] = {
        {525,
         "Web interface port number.\n\nThe port number at which the web interface can be reached. To access "
         "it, go to http://ip_address_of_pc:port/\n\nSo for example, on a local pc with the web host configured "
         "at port 8080 you can use http://127.0.0.1:8080/ ."},
        {4121,
         "Whitelist of IP addresses for web interface access.\n\nThe IP addresses in this list can access "
         "the web interface. There are several ways to specify IP address ranges, here are some examples: "
         "127.0.0.1 Just 127.0.0.1. 192.*.*.* Any address that starts with 192. 192.0.0.0/8 Only check the "
         "first 8 bits, so any address that starts with 192. 192/8 Only check the first 8 bits, so any addres "
         "that starts with 192. 127.0.0.1, 192.168.100.101 Those two addresses."},
        {4016,
         "The recommended bitrate (and the default) for Tarvocom is 320 kbps. &nbsp; Lower bitrates will decrease "
         "quality, while higher bitrates will increase quality at the cost of bandwidth use. &nbsp;Bitrates "
         "from 300-400 kbps are available, &nbsp;320 kbps and higher are supported."},
        {4169,
         "The Tarvocom server will periodically send &ldquo;reset packets&rdquo; to synchronize the client. "
         "Depending on the stability of the connection, it may be necessary to send these packets more frequently. "
         "On most connections, the default (and maximum) of 5 seconds is generally sufficient. Decrease this "
         "value to send reset packets more frequently."},
        {4588,
         "Adjusts how frequently the error correction packets will be sent. A setting of 0 will disable sending "
         "of error correction packets. Smaller values will send packets more frequently and consume additional "
         "bandwidth."},
        {4589,
         "Adjusts the number of error correction packets sent at each interval. Larger values will consume "
         "more bandwidth. As with the error correction span, a value of 0 will disable sending of error correction "
         "packets."},
        {4590,
         "Attempts to limit the bandwidth use (including error correction) below the specified value. This "
         "value will change dynamically depending on the error correction span and overhead settings, so use "
         "this setting to predict approximately how much bandwidth your Tarvocom stream will ultimately consume "
         "when applying error correction."},
        {5349,
         "Encodes the stream to make it hard for external parties to take over the stream.\n\n(We say \"make "
         "it hard\" because in the end, anything can be hacked)."},
        {5350,
         "Hash code used for encoding the stream.\n\nThis code must be the same on the encoder and all decoders.\n\nIn "
         "general it's a bad idea to show this code... But: You need it if you ever want to add an extra decoder "
         "to your stream. And if someone has access to this interface, they can interfere with everything "
         "already."},
        {11284,
         "Enables entering a password, which is transcoded to a hash.\n\nYou can enter a password here, which "
         "is hashed and put in Active hash."},
        {11285,
         "Hashes the password."},
        {11286,
         "You can enter a hash code here, to be put in Active hash."},
        {11287,
         "Activate the hash code."},
        {4217,
         "Enables or disables sending Tarvocom traffic to each destination individually."},
        {4317,
         "Specify the IP address of the host running the Tarvocom client. Multicast and broadcast IP addresses "
         "are also supported (any valid multicast IP, or x.x.x.255 for broadcast to an entire subnet)."},
        {4417,
         "Specify the IP port on which Tarvocom traffic will be sent. The default is port 8854 and generally "
         "should not need to be changed unless some other application is utilizing port 8854."},
        {4653,
         "The network interface on the pc to send the data to.\n\nTypically, the operating system will automatically "
         "figure out to which network port data needs to be sent to reach the target IP address. But in some "
         "cases - especially when using multiple internet providers or links for redundancy - you might want "
         "to decide this yourself. If 2 internet providers are available that can both reach the target IP "
         "address (or, multiple IP addresses that all point to the same target device), you can decide which "
         "data is sent via which provider. The OS will probably choose the same provider for both streams, "
         "which would remove much of the redundancy."},
        {9051,
         "Selects a WDM device to use for input. This setting is overridden when &ldquo;ASIO Input Left&rdquo; "
         "is set to anything other than &ldquo;No ASIO&rdquo;."},
        {542,
         "Adjusts the input level to QRX. Input metering should reach around 0 dB on peaks.Many facilities "
         "allow a lot of headroom in their signal path, with reference levels potentially as low as -24 dBFS "
         "for analog signals of +4 dBu. The factory presets in Vexia QRX were designed for input levels around "
         "0 dB on the input meters. With lower input levels than that, certain stages such as the declipper, "
         "noise removal, and AGC may not function as effectively as they can.Of course, it is still possible "
         "to accommodate lower input signal levels with a large amount of headroom. With this slider you can "
         "adjust the level such that under normal circumstances the peaks are at about 0 dB. If peaks are "
         "occasionally louder, that&#39;s no problem. Unlike some environments, the signal does not clip at "
         "0 on the input metering.For best results, adjust the input gain of the soundcard mixer before&nbsp;adjusting "
         "this control. &nbsp;Setting gain stages is important in any system, and adding gain at this stage "
         "can potentially increase any noise introduced by the sound card."},
        {457,
         "Enables or disables input tilt correction."},
        {458,
         "RC value of the first highpass filter.Tilt is often caused by a Resistor and Capacitor (RC) circuit, "
         "which acts as a highpass filter. For example, a sound card might use an RC circuit to remove DC "
         "offset from a signal. Unfortunately, this also reduces the audio quality and makes processing more "
         "difficult.The tilt correction filter in Vexia QRX inverts the effect of an RC circuit, thus restoring "
         "the original signal (except for the DC offset).This slider sets the RC value of the RC circuit to "
         "be inverted."},
    };
    const HelpTextTable t;
    for (const auto& [id, text] : texts) {
        EXPECT_TRUE(t.isShown(id)) << id;
        EXPECT_STREQ(t.text(id), text) << id;
        // These are the first ids of the three destination groups. The loop below adds 1 to 9, so
        // 4217 also covers 4218 to 4226. With 21 entries and 3 * 9 further ids, 48 ids are
        // compared in full.
        const bool destination = id == 4217 || id == 4317 || id == 4417;
        // The flag is part of the loop condition, so for other entries the body never runs. Only
        // the text is compared for the further ids, not whether they are shown.
        for (int32_t n = 1; destination && n < 10; ++n) EXPECT_STREQ(t.text(id + n), text) << id + n;
    }
}
