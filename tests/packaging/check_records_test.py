#!/usr/bin/python3
"""scripts/dev/check-records fails what breaks the contract: a table of records and
--json objects, each changed in one way from a valid one, with the exit code
the check must give."""
import json
import pathlib
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
CHECK = ROOT / "scripts" / "dev" / "check-records"

RECORD = {
    "slot": 1, "slot_label": None, "physical_path": None,
    "start": "2026-12-16T18:29:51.196Z", "end": "2026-12-16T18:29:59.951Z", "durationMs": 8756,
    "host": "bench-7", "port": "/dev/ttyUSB0", "tty": "/dev/ttyUSB0", "name": None, "usbId": "0403:6001",
    "serial": "A10K3B2Z", "model": "ZKS-310", "firmware": "6.1.1", "standIn": True,
    "imageSha256": "8fd95e901f7b6ee8d9541faf291807ff8d75d14f2cff61548f8fe54658e65ba8",
    "loaderSha256": "4c7138377933d1fcb41d5a8b1a8feabfa23733f9a5435dd57495061d99752c76",
    "bytesSent": 23950, "resultCode": 6, "outcome": "timeout", "status": "Error: Timeout", "detail": None,
    "exitCode": 6, "note": None, "event_id": "f6b13558-b4f8-47e3-90dd-0f13cbad728a",
    "run_id": "f28c1a8a-ad03-42ee-968c-c2624b384115", "tool_version": "1.0.0", "schema_version": "1.0",
}
# A 1.1 record: every 1.1 member present.
RECORD_1_1 = dict(RECORD, schema_version="1.1", forced_model_mismatch=None, lot=None)
STATION_RESULT = {
    "event": "result", "slot": 2, "slot_label": "A2", "physical_path": "pci-0000:00:14.0-usb-0:2.2:1.0-port0",
    "port": "/dev/ttyUSB1", "outcome": "unplugged", "resultCode": 6, "status": "Error: Timeout", "exitCode": 6,
    "durationMs": 812, "logged": True, "detail": None, "note": "Unplugged during the run.", "schema_version": "1.0",
}

SINGLE_RESULT = {
    "event": "result", "exitCode": 7, "resultCode": 7, "status": "Error: Request refused", "outcome": "refused",
    "portFailure": "none", "detail": "FlashWrite failed at Segment 1, Write Offset $1f4", "schema_version": "1.0",
}


REPORT = {
    "report": "runs", "sources": ["runs.jsonl"],
    "chosen": {"since": None, "until": None, "hosts": [], "lots": [], "models": []}, "recordsRead": 8,
    "totals": {"runs": 8, "successes": 5, "failures": 3, "yield": 0.625, "unitsPerHour": 1200.5, "medianMs": 1500,
               "p95Ms": 5012, "firstStart": "2026-12-16T18:29:51.196Z", "lastEnd": "2026-12-16T18:30:59.951Z"},
    "slots": [{"host": "bench-7", "slot_label": None, "place": "/dev/ttyUSB0", "runs": 8, "successes": 5, "failures": 3,
               "yield": 0.625, "lastFailure": {"end": "2026-12-16T18:30:59.951Z", "outcome": "timeout", "detail": None}}],
    "causes": [{"outcome": "timeout", "detail": None, "count": 3}],
    "standOut": {"minimumFailures": 3, "minimumRateRatio": 2, "maximumP": 0.01, "test": "one-sided Fisher", "slots": []},
    "groups": None, "hours": [{"start": "2026-12-16T18:00:00.000Z", "runs": 8, "successes": 5, "failures": 3, "yield": 0.625}],
    "durations": [{"fromMs": 1500, "toMs": 1800, "count": 8}],
    "skipped": {"count": 1, "lines": [{"reason": "schema version 2.0", "count": 1, "where": ["runs.jsonl:9"]}]},
    "schema_version": "1.1",
}


def changed(base, **members):
    copy = dict(base)
    for key, value in members.items():
        if value is KeyError:
            copy.pop(key)
        else:
            copy[key] = value
    return copy


def line(obj):
    return json.dumps(obj, separators=(",", ":")) + "\n"


CASES = [
    ("a valid record", "--records", line(RECORD), 0),
    ("a record without its event id", "--records", line(changed(RECORD, event_id=KeyError)), 1),
    ("a record with a member the schema does not name", "--records", line(changed(RECORD, extra=1)), 1),
    ("a time without its zone", "--records", line(changed(RECORD, end="2026-12-16T18:29:59.951")), 1),
    ("an unknown outcome", "--records", line(changed(RECORD, outcome="fine")), 1),
    ("a major version this schema does not describe", "--records", line(changed(RECORD, schema_version="2.0")), 1),
    ("a 1.1 record overridden on a port named for the other model", "--records",
     line(changed(RECORD_1_1, forced_model_mismatch="ZKM-420")), 0),
    ("a 1.1 record without forced_model_mismatch", "--records",
     line(changed(RECORD_1_1, forced_model_mismatch=KeyError)), 1),
    ("a forced_model_mismatch that is no text", "--records",
     line(changed(RECORD_1_1, forced_model_mismatch=True)), 1),
    ("a torn last line", "--records", line(RECORD) + line(RECORD)[:40], 1),
    ("a 1.1 record in a lot", "--records", line(changed(RECORD_1_1, lot="L-2027-014")), 0),
    ("a 1.1 record without a lot", "--records", line(RECORD_1_1), 0),
    ("a 1.1 record that leaves the lot out", "--records", line(changed(RECORD_1_1, lot=KeyError)), 1),
    ("a success whose output could not be written", "--records",
     line(changed(RECORD_1_1, outcome="success", resultCode=1, status="Completed succesfully - Please, Restart the device!",
                  exitCode=1)), 0),
    ("a success with a failure's exit code", "--records",
     line(changed(RECORD_1_1, outcome="success", resultCode=1, status="Completed succesfully - Please, Restart the device!",
                  exitCode=6)), 1),
    ("a 1.0 record with a lot's empty name", "--records", line(changed(RECORD, lot="")), 1),
    ("a report", "--report", line(REPORT), 0),
    ("a report whose yield is a percentage", "--report",
     line(changed(REPORT, totals=changed(REPORT["totals"], **{"yield": 62.5}))), 1),
    ("a report without its skipped lines", "--report", line(changed(REPORT, skipped=KeyError)), 1),
    ("a station's unplugged result", "--output", line(STATION_RESULT), 0),
    ("a station result without its slot", "--output", line(changed(STATION_RESULT, slot=KeyError)), 1),
    ("a single run's result", "--output", line(SINGLE_RESULT), 0),
    ("a single run's result without portFailure", "--output", line(changed(SINGLE_RESULT, portFailure=KeyError)), 1),
    ("a success with a failure's detail", "--output",
     line(changed(SINGLE_RESULT, outcome="success", resultCode=1, status="Completed succesfully - Please, Restart the device!",
                  exitCode=0)), 1),
    ("an object without schema_version", "--output", line(changed(STATION_RESULT, schema_version=KeyError)), 1),
]


def main():
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        for name, kind, text, want in CASES:
            path = pathlib.Path(folder) / "sample.jsonl"
            path.write_text(text)
            done = subprocess.run([sys.executable, str(CHECK), kind, str(path)], capture_output=True, text=True)
            if done.returncode != want:
                failures += 1
                print(f"FAIL {name}: exit {done.returncode}, expected {want}\n{done.stdout}{done.stderr}")
            else:
                print(f"ok   {name}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
