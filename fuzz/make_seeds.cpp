// Writes the seed corpus of every fuzz target: small, valid examples of each
// input format, so fuzzing starts from the interesting paths instead of
// guessing the first header byte. Usage: fuzz_make_seeds OUTPUT_DIR
#include "candumpline.h"
#include "config.pb.h"
#include "datalogwriter.h"
#include "framewriter.h"
#include "mdf4builder.h"
#include "signaldefinitionfile.h"
#include "device.pb.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Has to be set before the first seed() call, since every path is built from it.
QString outputRoot;
int written = 0;

// Writes one seed into the directory named after its target. An existing file of that name is
// replaced, so the tool can be run again on the same directory. A failed open or a short write
// ends the whole program with status 1, so a partly written corpus is not taken for a complete
// one.
void seed(const char* target, const char* name, const QByteArray& bytes)
{
    const QString dir = outputRoot + QLatin1Char('/') + QLatin1String(target);
    // Creates missing parent directories too, and does no harm when the directory is already
    // there.
    QDir().mkpath(dir);
    QFile file(dir + QLatin1Char('/') + QLatin1String(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        std::exit(1);
    }
    ++written;
}

// Copies by size and not up to a terminator, since a serialized message may contain zero bytes.
QByteArray bytesOf(const google::protobuf::MessageLite& message)
{
    const std::string s = message.SerializeAsString();
    return QByteArray(s.data(), int(s.size()));
}

// Writes the length with its lowest byte first, whatever the byte order of the host: 802, or
// 0x322, becomes 22 03 00 00. configurationLength() reads the same layout.
QByteArray lengthWord(quint32 length)
{
    QByteArray word(4, '\0');
    for (int i = 0; i < 4; ++i)
        word[i] = char((length >> (8 * i)) & 0xff);
    return word;
}

// The length counts the payload alone, not its own four bytes, so an empty payload gives a frame
// of four zero bytes.
QByteArray frame(const QByteArray& payload)
{
    return lengthWord(quint32(payload.size())) + payload;
}

// Builds one named response per case. The names become file names, so they must be unique or one
// seed overwrites another. The order matters as well: protocolSeeds() picks the response at index
// 8, "logger-data", so a new entry belongs after that one.
std::vector<std::pair<const char*, device::Response>> responses()
{
    std::vector<std::pair<const char*, device::Response>> out;
    // Returns a reference into the vector, which the next add() may invalidate when the vector
    // grows. Each response is therefore filled completely before the next one is added.
    auto add = [&](const char* name) -> device::Response& {
        out.emplace_back(name, device::Response());
        out.back().second.set_version(1);
        return out.back().second;
    };
    add("bootloader3").set_bootloader_resp3(-7);
    add("bootloader4").mutable_bootloader_resp4()->set_value(3);
    // Calling the mutable accessor is enough to mark the message as present. It is serialized even
    // though none of its fields is set.
    add("bootloader5").mutable_bootloader_resp5();
    add("candump-start").mutable_candump_start();
    add("candump-stop").mutable_candump_stop();
    {
        auto* f = add("candump-frame").mutable_candump_frame();
        f->set_bus(1);
        f->set_time(12351);
        f->set_id(0x123);
        f->set_fd(true);
        f->set_brs(true);
        f->set_data(std::string("\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc", 12));
    }
    add("logger-started").mutable_logger_started();
    add("logger-stopped").mutable_logger_stopped();
    {
        auto* d = add("logger-data").mutable_logger_data();
        d->set_number(17);
        d->set_timestamp(250);
        // The values run from -1000 to 2007, so both signs appear in one message.
        for (int i = 0; i < 32; ++i)
            d->add_values(i * 97 - 1000);
    }
    add("pid-start").mutable_pid_tuner_start()->set_result(1);
    add("pid-set").mutable_pid_tuner_set_pid()->set_result(0);
    {
        auto* p = add("pid-get").mutable_pid_tuner_get_pid();
        p->set_pid(2); p->set_p(10); p->set_i(-3); p->set_d(4); p->set_min(-100); p->set_max(100);
    }
    add("pid-reset").mutable_pid_tuner_reset()->set_result(1);
    add("map-start").mutable_map_tuner_start()->set_map(4);
    {
        auto* m = add("map-details").mutable_map_tuner_map_details();
        m->set_map(1); m->set_width(8); m->set_height(6);
    }
    {
        auto* m = add("map-set-label").mutable_map_tuner_set_map_label();
        m->set_map(1); m->set_axis(5); m->set_index(2); m->set_result(7);
    }
    {
        auto* m = add("map-get-label").mutable_map_tuner_get_map_label();
        m->set_map(1); m->set_axis(1); m->set_index(2); m->set_value(-20); m->set_result(-1);
    }
    {
        auto* m = add("map-set-value").mutable_map_tuner_set_map_value();
        m->set_map(1); m->set_x(3); m->set_y(4); m->set_result(3);
    }
    {
        auto* m = add("map-get-value").mutable_map_tuner_get_map_value();
        m->set_map(1); m->set_x(3); m->set_y(4); m->set_value(99); m->set_result(0);
    }
    {
        auto* m = add("map").mutable_map_tuner_map();
        // Fills x labels 0, 10, 20, 30, y labels 0, -1, -2, -3 and values 0, 1, 4, 9, so the three
        // lists cannot be mistaken for each other.
        for (int i = 0; i < 4; ++i) {
            m->add_x_labels(i * 10);
            m->add_y_labels(-i);
            m->add_values(i * i);
        }
        m->set_map(2);
    }
    {
        auto* m = add("map-last-value").mutable_map_tuner_get_last_get_value();
        m->set_map(2); m->set_x(1); m->set_y(2); m->set_value(3);
    }
    {
        auto* w = add("config-write").mutable_write_configuration();
        w->set_block(0); w->set_result(1);
    }
    {
        auto* r = add("config-read").mutable_read_configuration();
        r->set_first(1);
        r->set_block_number(6);
        // The explicit size keeps the zero bytes. Without it the string would end after the first
        // byte.
        r->set_payload(std::string("\x04\x00\x00\x00\x0a\x02\x10\x03", 8));
    }
    {
        auto* e = add("config-erase").mutable_erase_configuration();
        e->set_block(6); e->set_result(0);
    }
    {
        auto* c = add("calibration-write").mutable_write_calibration();
        c->set_size(64); c->set_result(1);
    }
    add("adaptation-start").mutable_driver_calibration_start();
    add("adaptation-status").mutable_driver_calibration_status()->set_status(2);
    {
        auto* c = add("fault-count").mutable_fault_get_fault_count();
        c->set_active(2); c->set_total(5);
    }
    {
        auto* f = add("faults").mutable_fault_get_faults();
        auto* item = f->add_faults();
        item->set_type(257); item->set_mode(2); item->set_category(70000);
        item->set_component_id(3); item->set_fault_id(12);
        // A second fault with only its type set, so the list also holds an entry whose other
        // fields are at their defaults.
        f->add_faults()->set_type(1);
    }
    add("faults-clean").mutable_fault_clean_faults();
    {
        auto* s = add("scope").mutable_scope_data();
        s->set_channel(1); s->set_number(2); s->set_timestamp(3);
        for (int i = 0; i < 8; ++i)
            s->add_values(i);
    }
    // Only the version is set here, so this is a response that carries no content at all.
    add("empty");
    return out;
}

// Each response is used twice: bare as a seed for the decoder, and framed as part of one long
// stream for the receiver.
void protocolSeeds()
{
    QByteArray stream;
    for (const auto& [name, response] : responses()) {
        seed("fuzz_decoderesponse", name, bytesOf(response));
        stream += frame(bytesOf(response));
    }
    seed("fuzz_decoderesponse", "garbage", QByteArray("\xff\xff\xff\xff\x0f", 5));

    // Leading byte n and n chunk sizes, then the stream (see the target).
    const QByteArray first = frame(bytesOf(responses()[8].second));
    // A leading zero announces no chunk sizes, so the frame follows at once.
    seed("fuzz_framereceiver", "one-piece", QByteArray(1, '\0') + first);
    seed("fuzz_framereceiver", "byte-by-byte-traced", QByteArray("\x11\x01", 2) + first + frame({}));
    // Four chunk sizes, 3, 1, 0 and 64, where the explicit size of 5 keeps the zero among them.
    // The stream is limited to 1500 bytes, which may cut the last frame short.
    seed("fuzz_framereceiver", "mixed-chunks", QByteArray("\x04\x03\x01\x00\x40", 5) + stream.left(1500));
    // The length word announces 2147483647 bytes but only three follow, then a proper frame. This
    // leads into the handling of a length that can never be met.
    seed("fuzz_framereceiver", "oversized-then-frames-traced",
         QByteArray("\x12\x05\x20", 3) + lengthWord(0x7fffffff) + QByteArray("abc") + frame("xyz"));
    seed("fuzz_framereceiver", "empty-frames", QByteArray("\x01\x02", 2) + frame({}) + frame({}) + frame("a"));
    // The link's checks (bit 5), 64-byte pieces, then responses as case,
    // length, content: logger values 3,0,0,0,802,0 (the frame of "logger
    // started"), a CAN frame holding "candump started" frames, a
    // configuration block of repeated frames, "logger started".
    const QByteArray started("\x03\x00\x00\x00\xa2\x06\x00", 7);
    const QByteArray values("\x03\x00\x00\x00\x00\x00\x00\x00\x22\x03\x00\x00", 12);
    const QByteArray candumpStarted("\x02\x00\x00\x00\x7a\x00", 6);
    // The length bytes have to match the content after them: 3 times 12 is 36 for the values, 3
    // times 6 is the literal 18, and 4 times 7 is 28. A change to one of the arrays or repeat
    // counts must keep them in step, above all the 18, which is not computed.
    seed("fuzz_framereceiver", "checked-look-alikes",
         QByteArray("\x21\x40", 2) + QByteArray(1, '\0') + char(values.size() * 3) + values.repeated(3)
             + QByteArray(1, '\1') + char(18) + candumpStarted.repeated(3)
             + QByteArray(1, '\2') + char(started.size() * 4) + started.repeated(4) + char(40)
             + QByteArray(1, '\3') + QByteArray(1, '\0'));
}

// Builds a configuration whose entries take the different ways through configlabels.cpp: with and
// without a name, a channel of -1 that gets no label, type numbers without a text, and channel 10
// used by both an input and an output.
QByteArray configData()
{
    config::ConfigData data;
    auto input = [&](const char* name, int channel, config::InputType type, unsigned instance) {
        auto* i = data.add_inputs();
        i->set_name(name);
        i->set_logger_channel(channel);
        i->set_type(type);
        i->set_instance(instance);
    };
    input("Oil temp", 0, config::INPUT_ADC, 3);
    input("Pump", 1, config::INPUT_RESERVED, 7);
    input("", 2, config::INPUT_CSL, 1);
    input("Off", -1, config::INPUT_FREQ, 2);
    input("Too far", 128, config::INPUT_CAN, 0);
    input("Shared", 10, config::INPUT_DIGITAL, 4);
    auto* raw = data.add_inputs();
    // The size of 6 keeps the zero byte inside the name and the 0xff after it, which is not valid
    // UTF-8. channelLabel() stops at the zero, so only "Na" is left.
    raw->set_name(std::string("Na\0me\xff", 6));
    raw->set_logger_channel(127);
    // Type 42 lies past the 17 input texts, so its type text is empty.
    raw->set_type(static_cast<config::InputType>(42));
    auto output = [&](const char* name, int channel, config::OutputType type, unsigned instance) {
        auto* o = data.add_outputs();
        o->set_name(name);
        o->set_logger_channel(channel);
        o->set_type(type);
        o->set_instance(instance);
    };
    output("", 3, config::OUTPUT_PWM, 2);
    output("Clutch", 10, config::OUTPUT_PWR, 1);
    // Neither a name nor a known type: of the label only the instance number remains, "4".
    output("", 4, static_cast<config::OutputType>(9), 4);
    return bytesOf(data);
}

void configSeeds()
{
    const QByteArray data = configData();
    // The block exactly as the read answer carries it.
    seed("fuzz_configreadback", "block", lengthWord(quint32(data.size())) + data);
    // The length word covers only the message, so the four bytes after it must not be parsed with
    // it.
    seed("fuzz_configreadback", "trailing", lengthWord(quint32(data.size())) + data + QByteArray("\xff\xff\xff\xff", 4));
    // A block of nothing but 0xff bytes: the length reads as 4294967295 while 16 bytes follow.
    seed("fuzz_configreadback", "erased", lengthWord(0xffffffffu) + QByteArray(16, '\xff'));
    // Announces more than is there. decodeConfiguration() takes the smaller of the two sizes.
    seed("fuzz_configreadback", "length-too-long", lengthWord(100000) + data);
    // Two bytes are too few for the length word, for which configurationLength() returns no value.
    seed("fuzz_configreadback", "short", QByteArray("\x02\x00", 2));
}

// Every line is serialized by itself and stored in the file message as plain bytes. A line can
// therefore be broken while the file around it still decodes.
void blackboxSeeds()
{
    device::BlackboxFileL file;
    for (int t = 0; t < 3; ++t) {
        device::BlackboxFileLine line;
        // Each value tells its place: 302 is input 3 of the third line. A mixed-up row or column
        // shows at once.
        for (int k = 0; k < 10; ++k)
            line.add_in_values(k * 100 + t);
        for (int k = 0; k < 6; ++k)
            line.add_out_values(-k - t);
        line.set_time_ms(1000 + 250 * t);
        file.add_log_lines(line.SerializeAsString());
    }
    device::BlackboxCandumpFileLine can;
    can.set_payload(std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c", 12));
    can.set_time_ms(12345);
    can.set_bus(2);
    can.set_can_id(0x7df);
    file.add_can_lines(can.SerializeAsString());
    // The message is used again, so the second line keeps the time and bus of the first and
    // changes only payload and id.
    can.set_payload("\x05");
    can.set_can_id(5);
    file.add_can_lines(can.SerializeAsString());
    file.add_can_lines("\xff\xff");  // does not decode
    seed("fuzz_blackbox", "recording", bytesOf(file));

    device::BlackboxFileL canOnly;
    canOnly.add_can_lines(can.SerializeAsString());
    seed("fuzz_blackbox", "can-only", bytesOf(canOnly));

    device::BlackboxFileL wide;
    device::BlackboxFileLine line;
    // A single line far wider than the 10 inputs and 6 outputs above, and without a time.
    for (int k = 0; k < 120; ++k)
        line.add_in_values(k);
    for (int k = 0; k < 20; ++k)
        line.add_out_values(k);
    wide.add_log_lines(line.SerializeAsString());
    seed("fuzz_blackbox", "120-in-20-out", bytesOf(wide));
}

void textSeeds()
{
    // The tool's own files, written by its own line formatters.
    QStringList labels{QStringLiteral("Oil temp (ADC3)"), QStringLiteral("PWM2")};
    // Pads the header to 128 labels, while the data lines below hold only four values or fewer.
    while (labels.size() < 128)
        labels << QStringLiteral("x");
    // Goes to the limits of the number types with 2147483647 as a value and 4294967295 as a time.
    // The last line is written by hand, has empty value fields and steps back in time to 1500.
    seed("fuzz_datalog", "run",
         dataLogHeader(labels) + dataLogLine(1, 1000, {10, 20, 30, 40})
             + dataLogLine(2, 1250, {11, -21, 31, 2147483647}) + dataLogTagLine(1300, QStringLiteral("Hard shift"))
             + dataLogLine(3, 4294967295u, {12, 22}) + "4;1500;;\n");
    // The tag comes before the header here, and a blank line separates the header from the data.
    seed("fuzz_datalog", "tag-first", dataLogTagLine(500, QStringLiteral("Start")) + "#;timestamp;a;\n\n5;600;1;\n");

    // Covers a standard frame, a 12-byte FD frame, an id too large for 11 bits, a frame without
    // data and a blank line between frames. The data is passed with its length, as it is raw bytes
    // and not text.
    seed("fuzz_trace_candump", "capture",
         candumpLine(1, 12345, 0x7df, false, false, false, "\x0a\x1b\x2c\x3d", 4)
             + candumpLine(1, 12351, 0x123, false, true, true,
                           "\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc", 12)
             + candumpLine(2, 12400, 0x12345678, true, false, false, "\x01\x02", 2)
             + candumpLine(1, 12500, 0x7df, false, false, false, "", 0)
             + "\n" + candumpLine(1, 13000, 0x100, false, false, false, "\xff", 1));

    // The ids are decimal here: 2015 is the 0x7df of the other seeds. The last line goes back in
    // time and has a data byte of a single digit.
    seed("fuzz_trace_txt", "arrow",
         "12:00:00.000 -> X:ID=256:L=2:0a:0b\n"
         "12:00:00.500 -> X:ID=2015:L=8:01:02:03:04:05:06:07:08\n"
         "11:59:59.999 -> X:ID=1:L=1:f\n");

    // Times use a decimal comma. The second row announces 3 bytes and holds 2, the last announces
    // 64 and holds 1, so the announced length cannot be relied on for reading the data.
    seed("fuzz_trace_trc", "tab",
         "0,100\t1\tRx\t0300\t8\t0102030405060708\r\n"
         "0,200\t1\tRx\t07df\t3\t0a0b\r\n"
         "\r\n"
         "1,5\t2\tRx\t123\t64\t00\r\n");

    // Has ids of four and of eight digits, a remote frame with RTR in place of data, and an error
    // row that is no data frame.
    seed("fuzz_trace_trc", "pcan-v13",
         ";$FILEVERSION=1.3\r\n;$STARTTIME=43784.6395914931\r\n"
         "     1)      1059.9 1  Rx         0300 -  8    00 01 02 03 04 05 06 07\r\n"
         "     2)      1160.4 2  Rx     18FF1234 -  2    AA BB\r\n"
         "     3)      1200.0 1  Rx         0100 -  4    RTR\r\n"
         "     4)      1300.0 1  Error  00000004 -  5    00 1A 00 00 00\r\n");

    // The header names the order of the columns. In the FD row the 9 is a length code, which
    // stands for 12 bytes in CAN FD, and not a byte count. The remote and status rows carry no
    // frame data.
    seed("fuzz_trace_trc", "pcan-v21",
         ";$FILEVERSION=2.1\r\n;$COLUMNS=N,O,T,B,I,d,R,L,D\r\n"
         "      1      1059.900 DT 1      0300 Rx -  8    00 01 02 03 04 05 06 07\r\n"
         "      2      1160.400 FB 2  18FF1234 Tx -  9    01 02 03 04 05 06 07 08 09 0A 0B 0C\r\n"
         "      3      1200.000 RR 1      0100 Rx -  4\r\n"
         "      4      1250.000 ST 1 Rx 00 00 00 08\r\n");

    // The column header is not the first line, one time has a trailing mark, unused data columns
    // are empty, and the last row ends early.
    seed("fuzz_trace_csv", "comma",
         "Some analyser export\n"
         "TYPE,TIME,ID,D1,D2,D3,D4,D5,D6,D7,D8,ASCII,COUNT,PERIOD\n"
         "Rx,100!,7df,01,02,03,,,,,,...,1,0\n"
         "Rx,200,100,aa,bb,cc,dd,ee,ff,00,11,........,2,100\n"
         "Rx,short,line\n");

    // The last frame announces 70 data bytes and holds one. The CANFD line has its fields in
    // another order than the classic ones.
    seed("fuzz_trace_asc", "asc",
         "date Wed Dec 18 12:00:00 2026\n"
         "base hex  timestamps absolute\n"
         "0.100000 2 300 Rx d 8 01 02 03 04 05 06 07 08\n"
         "0.200000 1 301 Rx d 2 01 02\n"
         "0.300000 CANFD 1 Rx 5 0 1 0 12 11 22 33 44 55 66 77 88 99 aa bb cc\n"
         "0.400000 2 7df Rx d 70 01\n");

    // The last row announces 99 bytes, more than any CAN frame can hold.
    seed("fuzz_trace_space", "space",
         ";$FILEVERSION=1.1\n"
         ";   Message Number\n"
         "1) 100.0 Rx 0200 2 0a 0b\n"
         "2) 500.0 Rx 0300 8 01 02 03 04 05 06 07 08\n"
         "3) 600.0 Rx 0300 99 01\n");

    // Written by the tool's own signal file writer, then lines it never
    // writes: too few fields, extra fields, a blank line.
    QByteArray signalFile;
    CanSignalData speed;
    speed.frameId = 0x1a3;
    speed.offset = 8;
    speed.length = 16;
    speed.multiplier = 0.1;
    speed.add = -40;
    speed.show = 1;
    speed.name = QStringLiteral("Engine speed");
    signalFile += signalDefinitionLine(speed);
    // Starts as a copy, so offset, length and show stay those of the first signal.
    CanSignalData muxed = speed;
    muxed.frameId = 0x7df;
    // This factor and the offset below need more than six significant digits. A writer that rounds
    // to six would change both.
    muxed.multiplier = 0.0123456789;
    muxed.add = 1234567.0;
    // Bits 56 to 63 are the last byte of the 8-byte frame, so the multiplexer just fits.
    muxed.muxOffset = 56;
    muxed.muxLength = 8;
    muxed.muxValue = -5;
    muxed.frameLength = 8;
    muxed.name = QStringLiteral("Muxed");
    signalFile += signalDefinitionLine(muxed);
    signalFile += "0x100;4;12;1;0;3;0;0;0x5;12;Name;with;extra\r\n0x1;2;3\r\n\r\n";
    // A valid line after the malformed ones shows whether reading goes on past them. It also
    // repeats the first definition.
    signalFile += signalDefinitionLine(speed);
    seed("fuzz_signalfile", "signals", signalFile);

    // The shapes CAN database tools write: CR LF, an NS_ block, multi-line
    // comments, attributes, value tables, float and multiplexed signals,
    // an extended id and a Latin-1 unit.
    seed("fuzz_dbcfile", "dbc",
         "VERSION \"\"\r\n\r\nNS_ : \r\n\tNS_DESC_\r\n\tCM_\r\n\tSG_MUL_VAL_\r\n\r\nBS_:\r\n\r\n"
         "BU_: TCU ECM\r\n\r\n"
         "BO_ 256 Status: 8 TCU\r\n"
         " SG_ Gear : 0|4@1+ (1,0) [0|15] \"\" ECM\r\n"
         " SG_ Oil : 8|8@1+ (1,-40) [-40|215] \"\xb0" "C\" ECM\r\n"
         " SG_ Speed : 23|16@0+ (0.25,0) [0|16383.75] \"rpm\" ECM,TCU\r\n\r\n"
         "BO_ 2566848766 Clutch: 8 TCU\r\n"
         " SG_ Page M : 0|8@1+ (1,0) [0|255] \"\" ECM\r\n"
         " SG_ Sub m1M : 8|8@1+ (1,0) [0|255] \"\" ECM\r\n"
         " SG_ A m0 : 8|16@1- (0.01,0) [0|0] \"bar\" ECM\r\n"
         " SG_ B m2 : 31|16@0- (0.1,0) [0|0] \"bar\" ECM\r\n"
         " SG_ F : 32|32@1- (1,0) [0|0] \"\" ECM\r\n\r\n"
         "CM_ BO_ 256 \"Status,\r\nsent every 10 ms;\r\nBO_ 1 X: 8 Y\";\r\n"
         "BA_DEF_ BO_  \"GenMsgCycleTime\" INT 0 65535;\r\n"
         "BA_ \"GenMsgCycleTime\" BO_ 256 10;\r\n"
         "VAL_ 256 Gear 0 \"N\" 1 \"First\" ;\r\n"
         "SIG_VALTYPE_ 2566848766 F : 1;\r\n"
         "SG_MUL_VAL_ 2566848766 Sub Page 1-1;\r\n"
         "SG_MUL_VAL_ 2566848766 B Sub 2-2, 4-6;\r\n");
}

} // namespace

// BLF as the writer makes it: one frame of each kind, containers that split objects.
void blfSeeds()
{
    std::vector<CanFrames> frames;
    // The remainders mix the kinds: odd frames are extended, two of every four are FD, and one of
    // those two has the bit rate switch. Frame 6, for example, is a standard FD frame of 48 bytes
    // on bus 1. Classic frames stay within 0 to 8 bytes.
    for (int i = 0; i < 40; ++i) {
        CanFrames frame;
        frame.timestamp = 1700000000.0 + i * 0.001;
        frame.bus = 1 + i % 3;
        frame.extended = i % 2 == 1;
        frame.id = frame.extended ? 0x18FF0000 + i : 0x100 + i;
        frame.fd = i % 4 >= 2;
        frame.brs = i % 4 == 3;
        frame.length = frame.fd ? (i % 8) * 8 : i % 9;
        for (int k = 0; k < frame.length; ++k)
            frame.data[std::size_t(k)] = std::uint8_t(i + k);
        frames.push_back(frame);
    }
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    // The result of the lookup is used at once, so the name must be one that
    // frameWriterFormatNamed() knows. The writer works on the buffer, which therefore has to
    // outlive it.
    const std::unique_ptr<FrameWriter> writer = frameWriterFormatNamed(QStringLiteral("blf"))->make(out);
    for (const CanFrames& frame : frames)
        writer->write(frame);
    // Has to come before the bytes are saved, so that the seed is a finished file.
    writer->finish();
    seed("fuzz_blf", "frames", bytes);
}

// MDF 4 bus logging of each storage shape, a few frames each.
void mdf4Seeds()
{
    // All shapes store the same frames, so the seeds differ only in how the file holds them.
    const std::vector<mdf4builder::TestFrame> frames = mdf4builder::randomFrames(12, 1);
    for (const char* shape : {"DT", "DZ transposed", "HL", "SD"}) {
        // Only the file name gets a dash in place of the blank. The builder is given the shape as
        // it is spelled in the list.
        QString name = QString::fromLatin1(shape);
        seed("fuzz_mdf4", name.replace(QLatin1Char(' '), QLatin1Char('-')).toLatin1().constData(),
             mdf4builder::sortedFile(frames, QString::fromLatin1(shape)));
    }
}

// A wrong argument count returns 2, which a caller can tell from the 1 that seed() exits with when
// it cannot write.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    outputRoot = QString::fromLocal8Bit(argv[1]);
    protocolSeeds();
    configSeeds();
    blackboxSeeds();
    textSeeds();
    blfSeeds();
    mdf4Seeds();
    std::printf("%d seed files written to %s\n", written, argv[1]);
    return 0;
}
