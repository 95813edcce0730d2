#!/usr/bin/python3
"""Makes and reads CAN traces with python-can, a peer tool, for the trace tests.

  pycan_frames.py write FORMAT PATH SEED COUNT [blf options: compression container-size]
      writes COUNT random messages of every kind on several channels with
      python-can's writer for FORMAT (blf, csv, asc, trc) and prints the data
      frames a reader must find, one per line:
          seconds-from-first bus id extended fd brs length hex
      then "remote N" and "error N".
  pycan_frames.py read PATH
      prints the data frames python-can's reader finds in PATH, same lines.
"""
import random
import sys

import can


def frame_line(t, bus, msg):
    return "%.9f %d %x %d %d %d %d %s" % (
        t, bus, msg.arbitration_id, int(msg.is_extended_id), int(msg.is_fd),
        int(msg.bitrate_switch), len(msg.data), bytes(msg.data).hex())


FD_LENGTHS = [0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64]


def random_messages(rng, count, fmt):
    t = 1700000000.0 + rng.random()
    messages = []
    for i in range(count):
        t += rng.choice([0.000001, 0.000123, 0.01, 0.5, 1.7])
        kind = "classic" if i == 0 else rng.choice(
            ["classic", "classic", "fd", "fd", "remote", "error"])
        if (fmt == "csv" and kind == "fd") or (fmt == "trc" and kind in ("fd", "error")):
            kind = "classic"  # python-can does not write these kinds in these formats
        extended = rng.random() < 0.5
        arbitration_id = rng.randrange(1 << 29) if extended else rng.randrange(1 << 11)
        channel = rng.randrange(4)
        if kind == "fd":
            data = bytes(rng.randrange(256) for _ in range(rng.choice(FD_LENGTHS)))
            msg = can.Message(timestamp=t, arbitration_id=arbitration_id, is_extended_id=extended,
                              is_fd=True, bitrate_switch=rng.random() < 0.5, data=data,
                              channel=channel)
        elif kind == "remote":
            msg = can.Message(timestamp=t, arbitration_id=arbitration_id, is_extended_id=extended,
                              is_remote_frame=True, dlc=rng.randrange(9), channel=channel)
        elif kind == "error":
            msg = can.Message(timestamp=t, is_error_frame=True, channel=channel,
                              data=bytes(rng.randrange(256) for _ in range(8)))
        else:
            data = bytes(rng.randrange(256) for _ in range(rng.randrange(9)))
            msg = can.Message(timestamp=t, arbitration_id=arbitration_id, is_extended_id=extended,
                              data=data, channel=channel)
        messages.append((kind, msg))
    return messages


def write(fmt, path, seed, count, extra):
    rng = random.Random(seed)
    messages = random_messages(rng, count, fmt)
    if fmt == "blf":
        writer = can.BLFWriter(path, compression_level=int(extra[0]) if extra else -1)
        if len(extra) > 1:
            writer.max_container_size = int(extra[1])
    elif fmt == "csv":
        writer = can.CSVWriter(path)
    elif fmt == "asc":
        writer = can.ASCWriter(path)
    elif fmt == "trc":
        writer = can.TRCWriter(path)
    else:
        raise SystemExit("unknown format " + fmt)
    for _, msg in messages:
        writer.on_message_received(msg)
    writer.stop()
    first = messages[0][1].timestamp
    remote = errors = 0
    out = []
    for kind, msg in messages:
        if kind == "remote":
            remote += 1
        elif kind == "error":
            errors += 1
        else:
            # BLF and ASC number channels from 1, as python-can writes them.
            bus = msg.channel + 1 if fmt in ("blf", "asc", "trc") else 0
            out.append(frame_line(msg.timestamp - first, bus, msg))
    out.append("remote %d" % remote)
    out.append("error %d" % errors)
    print("\n".join(out))


def read(path):
    out = []
    first = None
    # python-can knows candump logs by the ending ".log" only.
    opener = can.CanutilsLogReader if path.endswith((".candump", ".log")) else can.LogReader
    with opener(path) as reader:
        for msg in reader:
            if msg.is_error_frame or msg.is_remote_frame:
                continue
            if first is None:
                first = msg.timestamp
            # python-can numbers BLF and ASC channels from 0, trc buses from 1.
            if not isinstance(msg.channel, int):
                bus = 0
            elif path.endswith(".trc"):
                bus = msg.channel
            else:
                bus = msg.channel + 1
            out.append(frame_line(msg.timestamp - first, bus, msg))
    print("\n".join(out))


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), sys.argv[6:])
    else:
        read(sys.argv[2])
