/*
 * Chooses a command from the first argument and hands it the remaining ones with the standard
 * streams; what the command returns becomes the exit status. Commands are tried in turn, and
 * arguments that fit none of them fall through to one usage message and status 2. File name
 * handling is set up before the arguments are read, and running out of memory is caught around the
 * whole run.
 */
#include "commands.h"
#include "convertcommand.h"
#include "dbcdecode.h"
#include "derivedsamples.h"

#include <QCoreApplication>

#include "filenamecodec.h"
#include "logformat.h"

#include <cstdio>
#include <new>

namespace {

// The help is split in two because the rows of logFormats() are printed between the halves, which
// keeps the list in step with that table.
const char kHelpHead[] =
    "Usage: datalogger-cli COMMAND FILE [SIGNALS]\n"
    "\n"
    "Reads the files DataLogger's \"Open with Timestamp\" opens, chosen by the\n"
    "file's ending (case-sensitive) and, where formats share an ending, by the\n"
    "content; a file no ending matches is read as a data log. Writes CSV to\n"
    "standard output and its report (summary, skipped lines) to standard error.\n"
    "Only convert writes a file.\n"
    "\n"
    "Formats:\n";

// Printed with fputs, so a percent sign in this text needs no escaping.
const char kHelp[] =
    "\n"
    "Commands:\n"
    "  frames FILE           every CAN frame of a trace or recording:\n"
    "                        timestamp,bus,id,length,data,fd (timestamp with six\n"
    "                        decimals in the reader's unit, id and data in\n"
    "                        lower-case hex, extended ids in 8 digits; fd is\n"
    "                        empty, \"fd\" or \"fd brs\")\n"
    "  samples FILE          the samples of a data log or blackbox recording:\n"
    "                        timestamp (seconds: from the first sample for data\n"
    "                        logs, device time for recordings) and one column per\n"
    "                        channel, headed by its label; data log tags go to\n"
    "                        standard error as tag,SECONDS,TEXT\n"
    "    --derive \"NAME=EXPR\" with a data log, one more column NAME worked out\n"
    "                        from the channels as the window's \"Derived\" list\n"
    "                        does: slip=ch0-ch1, or by label \"slip=Engine speed -\n"
    "                        Turbine speed\"; may be repeated\n"
    "  decode FILE SIGNALS   decodes the signal definitions of a signal file\n"
    "                        saved by DataLogger (rows with Show 0 are left out)\n"
    "                        from the frames of FILE: signal,timestamp,value\n"
    "                        SIGNALS may be a DBC file (.dbc): every signal the\n"
    "                        signal table can hold is decoded, its row named\n"
    "                        \"Message.Signal [unit]\"; the others are listed\n"
    "                        as skipped\n"
    "    --signal NAME       with a DBC file, only this signal (Message.Signal)\n"
    "                        or message (Message); may be repeated\n"
    "  convert IN OUT        writes the CAN frames of IN in the format of OUT's\n"
    "                        ending: .candump, .asc (Vector ASC), .trc (PCAN-View\n"
    "                        2.1), .blf (Vector BLF); prints the frames written\n"
    "    --to FORMAT         candump, asc, trc or blf, whatever OUT's ending\n"
    "  --help                this text\n"
    "\n"
    "Exit status: 0 on success, 1 when a file cannot be read (or was read only\n"
    "in part), 2 on wrong usage.\n";

int run(int argc, char* argv[])
{
    // The application object must exist before arguments() is asked for; mid(1) then drops the
    // program name.
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // value(0) gives an empty string when there is no argument, where args[0] would be out of
    // range. A bare call thus reaches the usage message.
    if (args.value(0) == QLatin1String("--help") || args.value(0) == QLatin1String("-h")) {
        std::fputs(kHelpHead, stdout);
        // Names are padded to 22 characters to line up the endings; a longer name is not cut but
        // pushes its ending to the right.
        for (const LogFormatRow& row : logFormats())
            std::printf("  %-22s %s\n", row.name, row.endings);
        std::fputs(kHelp, stdout);
        return 0;
    }
    const QString command = args.value(0);
    // The size counts the command word too, so 2 means exactly one file.
    if (command == QLatin1String("frames") && args.size() == 2)
        return framesCommand(args[1], stdout, stderr);
    // The plain form is taken first; the derive parser sees only the calls with another number of
    // arguments.
    if (command == QLatin1String("samples") && args.size() == 2)
        return samplesCommand(args[1], stdout, stderr);
    QString derivePath;
    QStringList derivations;
    // When parsing fails, the outputs may be partly filled, but no later test matches "samples"
    // and control ends at the usage message.
    if (command == QLatin1String("samples") && parseDeriveArguments(args.mid(1), derivePath, derivations))
        return derivedSamplesCommand(derivePath, derivations, stdout, stderr);
    // No argument count is checked here: convertCommand gets whatever follows the command word and
    // its status is passed on.
    if (command == QLatin1String("convert"))
        return convertCommand(args.mid(1), stdout, stderr);
    DecodeArguments decode;
    // The parser fills decode only for this command, and a refusal falls through to the usage
    // message.
    if (command == QLatin1String("decode") && parseDecodeArguments(args.mid(1), decode))
        return decodeCommand(decode.path, decode.signalsPath, stdout, stderr, decode.selectedSignals);
    std::fputs("datalogger-cli: wrong usage; see datalogger-cli --help\n", stderr);
    return 2;
}

} // namespace

// The file name setup has to precede run, which turns argv into strings and opens files by them.
int main(int argc, char* argv[])
{
    // Names are the bytes the system gives: a name that is not UTF-8 opens too.
    installLosslessFileNames();
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        // Whatever was printed stays; the rest could not be held.
        std::fflush(stdout);
        // The flush comes first so that rows already printed precede this message when both
        // streams share a terminal. A plain literal needs no string to be built while memory is
        // short.
        std::fputs("datalogger-cli: not enough memory; the output is incomplete\n", stderr);
        return 1;
    }
}
