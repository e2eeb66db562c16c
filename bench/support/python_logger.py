#!/usr/bin/env python3
"""A small temperature logger in Python, the yardstick of bench_service's memory figures.

It does the job of `vornmeter --headless` at its simplest: opens the instrument's serial port
(9600 baud 8N1), writes the temperature command at an interval, appends each reply with its time
to a CSV file (synced to the disk, as the program does) and publishes it to an MQTT broker,
retained. Debian's python3-serial and python3-paho-mqtt; runs until it is ended (SIGTERM).
"""

import argparse
import datetime
import os
import sys
import time

import paho.mqtt.client as mqtt
import serial

TEMPERATURE_COMMAND = b"TEMP\r"  # one write, CR-ended, no LF: as the program sends it
MAX_REPLY_BYTES = 256  # a reply line is a few dozen bytes; never read without a bound


def make_client(client_id):
    # paho-mqtt 2 asks which callback interface the caller means; 1.x knows no such choice.
    if hasattr(mqtt, "CallbackAPIVersion"):
        return mqtt.Client(mqtt.CallbackAPIVersion.VERSION2, client_id=client_id)
    return mqtt.Client(client_id=client_id)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", required=True, help="the serial device")
    parser.add_argument("--log", required=True, help="the CSV file the replies are appended to")
    parser.add_argument("--broker-port", type=int, required=True, help="the broker's port on 127.0.0.1")
    parser.add_argument("--topic", required=True, help="the topic each reply is published to")
    parser.add_argument("--client-id", default="python-logger")
    parser.add_argument("--interval", type=float, default=60.0, help="seconds between measurements")
    args = parser.parse_args()

    client = make_client(args.client_id)
    try:
        client.connect("127.0.0.1", args.broker_port)
    except OSError as error:
        sys.exit(f"python logger: the broker on 127.0.0.1:{args.broker_port} is not reached: {error}")
    client.loop_start()
    try:
        line = serial.Serial(args.port, 9600, bytesize=8, parity="N", stopbits=1, timeout=2.0)
    except serial.SerialException as error:
        sys.exit(f"python logger: {error}")
    with line:
        while True:
            line.write(TEMPERATURE_COMMAND)
            reply = line.read_until(b"\n", MAX_REPLY_BYTES).rstrip(b"\r\n")
            if reply:
                stamp = datetime.datetime.now().strftime("%Y/%m/%d %H:%M:%S").encode()
                with open(args.log, "ab") as log:
                    log.write(stamp + b"," + reply + b"\n")
                    log.flush()
                    os.fdatasync(log.fileno())
                client.publish(args.topic, reply, retain=True)
            else:
                print("python logger: no reply to the temperature command", file=sys.stderr, flush=True)
            time.sleep(args.interval)


if __name__ == "__main__":
    main()
