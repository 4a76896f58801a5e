/*
 * Fills the help table in layers: blank defaults first, then a placeholder for each id that has a
 * text row, then the shown flags, and last the real texts over the placeholders. The ids come from
 * the spans of help_row_ids.h and from kHelpTexts, and forEachId breaks both down into single
 * table slots. A later layer overwrites an earlier one, so the order of the passes in the
 * constructor decides the result. Only pointers to string literals are stored, so nothing is
 * copied or freed.
 */
#include "web/help/help_text_table.h"

#include "web/help/help_row_ids.h"

namespace {

// The text of the ids first..last.
struct HelpRow {
    // Both ends count, so a row for one setting repeats its id: 525 to 525 fills one slot, 4217 to
    // 4226 fills ten.
    int32_t first;
    int32_t last;
    // Points to a literal with static storage, so the table may keep the pointer. It must not be
    // null, because HelpTextTable::text promises a non-null result.
    const char* text;
};

// The text of a row whose id the parameter tree never registers: such a row
// is never read.
constexpr const char* kUnregisteredHelp = "No help for this setting.";

// Shared by the ten ids 4217 to 4226, whose slots all hold the same pointer. The text therefore
// cannot name a particular destination.
constexpr const char* kDestinationEnabledHelp =
    "Enables or disables sending Tarvocom traffic to each destination individually.";
// Shared by ids 4317 to 4326, a range as long as that of the switches and 100 ids above it.
// Neighbouring literals are joined without a separator, so the space at the end of a fragment is
// what keeps two words apart.
constexpr const char* kDestinationAddressHelp =
    "Specify the IP address of the host running the Tarvocom client. Multicast and broadcast IP addresses are also "
    "supported (any valid multicast IP, or x.x.x.255 for broadcast to an entire subnet).";
// Shared by ids 4417 to 4426. The default port is written out twice in this prose and has to be
// edited by hand if the default changes.
constexpr const char* kDestinationPortHelp =
    "Specify the IP port on which Tarvocom traffic will be sent. The default is port 8854 and generally should not "
    "need to be changed unless some other application is utilizing port 8854.";

// The texts of the registered parameters. Those of rows that are not shown
// are never written anywhere.
constexpr HelpRow kHelpTexts[] = {
    {525, 525,
     "Web interface port number.\n\nThe port number at which the web interface can be reached. To access it, go to "
     "http://ip_address_of_pc:port/\n\nSo for example, on a local pc with the web host configured at port 8080 you "
     "can use http://127.0.0.1:8080/ ."},
    {4121, 4121,
     "Whitelist of IP addresses for web interface access.\n\nThe IP addresses in this list can access the web "
     "interface. There are several ways to specify IP address ranges, here are some examples: 127.0.0.1 Just "
     "127.0.0.1. 192.*.*.* Any address that starts with 192. 192.0.0.0/8 Only check the first 8 bits, so any "
     "address that starts with 192. 192/8 Only check the first 8 bits, so any addres that starts with 192. "
     "127.0.0.1, 192.168.100.101 Those two addresses."},
    {4016, 4016,
     "The recommended bitrate (and the default) for Tarvocom is 320 kbps. &nbsp; Lower bitrates will decrease "
     "quality, while higher bitrates will increase quality at the cost of bandwidth use. &nbsp;Bitrates from 300-400 "
     "kbps are available, &nbsp;320 kbps and higher are supported."},
    {4169, 4169,
     "The Tarvocom server will periodically send &ldquo;reset packets&rdquo; to synchronize the client. Depending on "
     "the stability of the connection, it may be necessary to send these packets more frequently. On most "
     "connections, the default (and maximum) of 5 seconds is generally sufficient. Decrease this value to send reset "
     "packets more frequently."},
    {4588, 4588,
     "Adjusts how frequently the error correction packets will be sent. A setting of 0 will disable sending of error "
     "correction packets. Smaller values will send packets more frequently and consume additional bandwidth."},
    {4589, 4589,
     "Adjusts the number of error correction packets sent at each interval. Larger values will consume more "
     "bandwidth. As with the error correction span, a value of 0 will disable sending of error correction packets."},
    {4590, 4590,
     "Attempts to limit the bandwidth use (including error correction) below the specified value. This value will "
     "change dynamically depending on the error correction span and overhead settings, so use this setting to "
     "predict approximately how much bandwidth your Tarvocom stream will ultimately consume when applying error "
     "correction."},
    {5349, 5349,
     "Encodes the stream to make it hard for external parties to take over the stream.\n\n(We say \"make it hard\" "
     "because in the end, anything can be hacked)."},
    {5350, 5350,
     "Hash code used for encoding the stream.\n\nThis code must be the same on the encoder and all decoders.\n\nIn "
     "general it's a bad idea to show this code... But: You need it if you ever want to add an extra decoder to your "
     "stream. And if someone has access to this interface, they can interfere with everything already."},
    {11284, 11284,
     "Enables entering a password, which is transcoded to a hash.\n\nYou can enter a password here, which is hashed "
     "and put in Active hash."},
    {11285, 11285, "Hashes the password."},
    {11286, 11286, "You can enter a hash code here, to be put in Active hash."},
    {11287, 11287, "Activate the hash code."},
    {4217, 4226, kDestinationEnabledHelp},
    {4317, 4326, kDestinationAddressHelp},
    {4417, 4426, kDestinationPortHelp},
    {4653, 4653,
     "The network interface on the pc to send the data to.\n\nTypically, the operating system will automatically "
     "figure out to which network port data needs to be sent to reach the target IP address. But in some cases - "
     "especially when using multiple internet providers or links for redundancy - you might want to decide this "
     "yourself. If 2 internet providers are available that can both reach the target IP address (or, multiple IP "
     "addresses that all point to the same target device), you can decide which data is sent via which provider. "
     "The OS will probably choose the same provider for both streams, which would remove much of the redundancy."},
    {9051, 9051,
     "Selects a WDM device to use for input. This setting is overridden when &ldquo;ASIO Input Left&rdquo; is set to "
     "anything other than &ldquo;No ASIO&rdquo;."},
    {542, 542,
     "Adjusts the input level to QRX. Input metering should reach around 0 dB on peaks.Many facilities allow a lot of "
     "headroom in their signal path, with reference levels potentially as low as -24 dBFS for analog signals of +4 "
     "dBu. The factory presets in Vexia QRX were designed for input levels around 0 dB on the input meters. With "
     "lower input levels than that, certain stages such as the declipper, noise removal, and AGC may not function as "
     "effectively as they can.Of course, it is still possible to accommodate lower input signal levels with a large "
     "amount of headroom. With this slider you can adjust the level such that under normal circumstances the peaks "
     "are at about 0 dB. If peaks are occasionally louder, that&#39;s no problem. Unlike some environments, the "
     "signal does not clip at 0 on the input metering.For best results, adjust the input gain of the soundcard mixer "
     "before&nbsp;adjusting this control. &nbsp;Setting gain stages is important in any system, and adding gain at "
     "this stage can potentially increase any noise introduced by the sound card."},
    {457, 457, "Enables or disables input tilt correction."},
    {458, 458,
     "RC value of the first highpass filter.Tilt is often caused by a Resistor and Capacitor (RC) circuit, which acts "
     "as a highpass filter. For example, a sound card might use an RC circuit to remove DC offset from a signal. "
     "Unfortunately, this also reduces the audio quality and makes processing more difficult.The tilt correction "
     "filter in Vexia QRX inverts the effect of an RC circuit, thus restoring the original signal (except for the DC "
     "offset).This slider sets the RC value of the RC circuit to be inverted."},
    // Not shown.
    {10178, 10178, "Non-audio settings."},
    {10184, 10184, "Web interface to configure Kavel Audio remotely."},
    {10051, 10051, "Setting for the Kavel Audio web interface."},
    {524, 524, "Enables the web interface."},
    {11030, 11030, "Controls the built-in Tarvocom encoder."},
    {11733, 11733, "Enables GPS time stamping. Requires a GPS receiver!"},
    {6679, 6679, "Enables GPS time stamping. Requires a GPS receiver!"},
    {6759, 6759, "Selects a GPS NMEA device."},
    {6760, 6760, "Selects an NMEA input file/name."},
    {11283, 11283, "Settings that protect the Tarvocom stream against external interference."},
    {11031, 11031, "All the target (decoder) addresses."},
    {10188, 10188, "Input audio settings."},
    {10053, 10053, "General input settings."},
    {10441, 10441, "Adjusts the input level if the input level is low."},
    {10168, 10168, "Corrects tilt problems in the input signal."},
    {10169, 10169, "Display of the input before (left) and after (right) detilting."},
};

// Calls assign once for each id of each range, in ascending order within a range; an empty span,
// or a range whose last lies below its first, makes no calls. Neither this loop nor the array
// indexing in the callbacks checks the id against the table size, so the ranges must stay within 0
// to 11999. A higher id needs a higher kIdLimit first.
template <class Assign>
void forEachId(std::span<const HelpIdRange> ranges, Assign assign)
{
    for (const HelpIdRange& range : ranges)
        for (int32_t id = range.first; id <= range.last; ++id) assign(static_cast<std::size_t>(id));
}

} // namespace

// The object holds 12000 pointers and 12000 flags inline, about 108 KB with 8-byte pointers, which
// is a lot for a local variable on a small stack.
HelpTextTable::HelpTextTable()
{
    // The arrays have no initial values of their own, so this pass is what gives an id without any
    // row a valid pointer.
    texts_.fill("");
    shown_.fill(false);
    // An id that no row of kHelpTexts covers keeps this placeholder, so a newly registered setting
    // needs a row there to get a real text.
    forEachId(helpIdsWithText(), [this](std::size_t id) { texts_[id] = kUnregisteredHelp; });
    // The flag is independent of the text: an id of kHelpTexts that is in neither span of shown
    // ids has its text stored, yet isShown returns false for it.
    forEachId(helpIdsShown(), [this](std::size_t id) { shown_[id] = true; });
    // These ids get the flag while their text stays as the first fill left it, so isShown alone
    // does not tell a reader that there is something to write.
    forEachId(helpIdsShownEmpty(), [this](std::size_t id) { shown_[id] = true; });
    // Must come after the placeholder pass, which would otherwise replace these texts. Where two
    // rows cover the same id, the later one wins.
    for (const HelpRow& row : kHelpTexts) {
        // A one-element array converts to the span that forEachId takes, so a row goes through the
        // same loop as the ranges above.
        const HelpIdRange ids[] = {{row.first, row.last}};
        forEachId(ids, [this, &row](std::size_t id) { texts_[id] = row.text; });
    }
}
