-- norvane-flash run records in PostgreSQL: the floor's database.
-- Load once into an empty database (psql -v ON_ERROR_STOP=1 -f norvane-records.sql);
-- running it again keeps the records and replaces the functions and views.
--
-- rsyslog (ompgsql, packaging/rsyslog/norvane-collector.conf) inserts each
-- record as it arrived, one line of JSON, into norvane_intake; a trigger
-- checks it and files it into norvane_runs (a column per member of
-- docs/schemas/run-record.schema.json), once per event_id: a copy delivered
-- twice is stored once (and counted in norvane_rejected as a copy). A line that is not a record of schema 1.x goes to
-- norvane_rejected with the reason, never lost and never counted as a run.
--
-- The report's figures are functions of the records chosen (time window,
-- hosts, lots, models; NULL: all), computed here; norvane-flash --report
-- postgresql://... calls them. The views norvane_by_slot, _by_lot, _by_host
-- and _by_hour are the same figures over every record, for psql and dashboards.

SET client_min_messages = warning;

CREATE TABLE IF NOT EXISTS norvane_runs (
    event_id       uuid PRIMARY KEY,
    run_id         uuid NOT NULL,
    slot           integer NOT NULL,
    slot_label     text,
    physical_path  text,
    start_time     timestamptz NOT NULL,          -- "start"
    end_time       timestamptz NOT NULL,          -- "end"
    duration_ms    bigint NOT NULL,               -- "durationMs"
    host           text,
    port           text NOT NULL,
    tty            text,
    name           text,
    usb_id         text,                          -- "usbId"
    serial         text,
    model          text NOT NULL,
    firmware       text,
    stand_in       boolean,                       -- "standIn"
    image_sha256   text,                          -- "imageSha256"
    loader_sha256  text,                          -- "loaderSha256"
    bytes_sent     bigint,                        -- "bytesSent"
    result_code    integer NOT NULL,              -- "resultCode"
    outcome        text NOT NULL,
    status         text,
    detail         text,
    exit_code      integer,                       -- "exitCode"
    note           text,
    lot            text,
    tool_version   text,
    schema_version text NOT NULL,
    received       timestamptz NOT NULL DEFAULT now(),
    end_hour       timestamptz NOT NULL             -- the hour (UTC) the run ended in, for the figures by hour
);
CREATE INDEX IF NOT EXISTS norvane_runs_end ON norvane_runs (end_time);
CREATE INDEX IF NOT EXISTS norvane_runs_host_end ON norvane_runs (host, end_time);
CREATE INDEX IF NOT EXISTS norvane_runs_lot ON norvane_runs (lot) WHERE lot IS NOT NULL;

CREATE TABLE IF NOT EXISTS norvane_rejected (
    id       bigserial PRIMARY KEY,
    received timestamptz NOT NULL DEFAULT now(),
    reason   text NOT NULL,
    line     text NOT NULL
);

-- What rsyslog writes into; rows are filed by the trigger, never kept here.
CREATE TABLE IF NOT EXISTS norvane_intake (line text NOT NULL);

CREATE OR REPLACE FUNCTION norvane_file_record(line text) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
    r jsonb;
    version text;
    missing text;
BEGIN
    BEGIN
        r := line::jsonb;
    EXCEPTION WHEN others THEN
        INSERT INTO norvane_rejected (reason, line) VALUES ('not a JSON object', line);
        RETURN;
    END;
    IF jsonb_typeof(r) <> 'object' THEN
        INSERT INTO norvane_rejected (reason, line) VALUES ('not a JSON object', line);
        RETURN;
    END IF;
    IF jsonb_typeof(r -> 'schema_version') IS DISTINCT FROM 'string' THEN
        INSERT INTO norvane_rejected (reason, line)
        VALUES ('not a run record (schema_version missing or of the wrong type)', line);
        RETURN;
    END IF;
    version := r ->> 'schema_version';
    IF split_part(version, '.', 1) <> '1' OR position('.' IN version) = 0 THEN
        INSERT INTO norvane_rejected (reason, line) VALUES ('schema version ' || left(version, 16), line);
        RETURN;
    END IF;
    -- The members the figures need, in the order the report's reader checks them.
    SELECT m INTO missing FROM (VALUES (1, 'slot', 'number'), (2, 'start', 'string'), (3, 'end', 'string'),
                                       (4, 'durationMs', 'number'), (5, 'port', 'string'), (6, 'model', 'string'),
                                       (7, 'resultCode', 'number'), (8, 'outcome', 'string'),
                                       (9, 'event_id', 'string'), (10, 'run_id', 'string')) AS need(n, m, t)
    WHERE jsonb_typeof(r -> m) IS DISTINCT FROM t ORDER BY n LIMIT 1;
    IF missing IS NULL AND (r ->> 'event_id') !~ '^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$' THEN
        missing := 'event_id';
    END IF;
    IF missing IS NOT NULL THEN
        INSERT INTO norvane_rejected (reason, line)
        VALUES ('not a run record (' || missing || ' missing or of the wrong type)', line);
        RETURN;
    END IF;
    BEGIN
        INSERT INTO norvane_runs (event_id, run_id, slot, slot_label, physical_path, start_time, end_time,
                                  duration_ms, host, port, tty, name, usb_id, serial, model, firmware, stand_in,
                                  image_sha256, loader_sha256, bytes_sent, result_code, outcome, status, detail,
                                  exit_code, note, lot, tool_version, schema_version, end_hour)
        VALUES ((r ->> 'event_id')::uuid, (r ->> 'run_id')::uuid, (r ->> 'slot')::integer, r ->> 'slot_label',
                r ->> 'physical_path', (r ->> 'start')::timestamptz, (r ->> 'end')::timestamptz,
                (r ->> 'durationMs')::bigint, r ->> 'host', r ->> 'port', r ->> 'tty', r ->> 'name', r ->> 'usbId',
                r ->> 'serial', r ->> 'model', r ->> 'firmware', (r ->> 'standIn')::boolean, r ->> 'imageSha256',
                r ->> 'loaderSha256', (r ->> 'bytesSent')::bigint, (r ->> 'resultCode')::integer, r ->> 'outcome',
                r ->> 'status', r ->> 'detail', (r ->> 'exitCode')::integer, r ->> 'note', r ->> 'lot',
                r ->> 'tool_version', version, date_trunc('hour', (r ->> 'end')::timestamptz, 'UTC'))
        ON CONFLICT (event_id) DO NOTHING;
        IF NOT FOUND THEN
            -- Counted, as the report over the files counts it.
            INSERT INTO norvane_rejected (reason, line)
            VALUES ('a copy of an earlier record (the same event_id)', line);
        END IF;
    EXCEPTION WHEN others THEN
        INSERT INTO norvane_rejected (reason, line) VALUES ('not a run record (' || SQLERRM || ')', line);
    END;
END;
$$;

-- With the owner's rights: rsyslog's role needs INSERT on norvane_intake only.
CREATE OR REPLACE FUNCTION norvane_intake_file() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
    PERFORM norvane_file_record(NEW.line);
    RETURN NULL;
END;
$$;
DROP TRIGGER IF EXISTS norvane_intake_file ON norvane_intake;
CREATE TRIGGER norvane_intake_file BEFORE INSERT ON norvane_intake
    FOR EACH ROW EXECUTE FUNCTION norvane_intake_file();

-- The records chosen: ended in [since, until), of those hosts, lots and
-- models (NULL: any). A record without a host or lot matches ''.
CREATE OR REPLACE FUNCTION norvane_chosen(since timestamptz, until timestamptz, hosts text[], lots text[],
                                          models text[])
RETURNS SETOF norvane_runs LANGUAGE sql STABLE PARALLEL SAFE AS $$
    SELECT * FROM norvane_runs
    WHERE (since IS NULL OR end_time >= since) AND (until IS NULL OR end_time < until)
      AND (hosts IS NULL OR coalesce(host, '') = ANY (hosts))
      AND (lots IS NULL OR coalesce(lot, '') = ANY (lots))
      AND (models IS NULL OR model = ANY (models))
$$;

-- Milliseconds since 1970, as the report counts time.
CREATE OR REPLACE FUNCTION norvane_ms(t timestamptz) RETURNS bigint LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT (extract(epoch FROM t) * 1000)::bigint
$$;

-- Percentiles as percentile_disc gives them (a duration that occurred:
-- the first whose running count reaches ceil(fraction * runs)), from the
-- runs' counts per duration, which a hash aggregate makes without sorting
-- every run.
CREATE OR REPLACE FUNCTION norvane_totals(since timestamptz, until timestamptz, hosts text[], lots text[],
                                          models text[])
RETURNS TABLE (runs bigint, successes bigint, first_start_ms bigint, last_end_ms bigint, median_ms bigint,
               p95_ms bigint, shortest_ms bigint, longest_ms bigint)
LANGUAGE sql STABLE PARALLEL SAFE AS $$
    WITH durations AS (
        SELECT duration_ms, count(*) AS runs, count(*) FILTER (WHERE outcome = 'success') AS successes,
               min(start_time) AS first_start, max(end_time) AS last_end
        FROM norvane_chosen(since, until, hosts, lots, models) GROUP BY duration_ms),
    running AS (
        SELECT *, sum(runs) OVER (ORDER BY duration_ms) AS reached, sum(runs) OVER () AS total FROM durations)
    SELECT coalesce(sum(runs), 0)::bigint, coalesce(sum(successes), 0)::bigint, norvane_ms(min(first_start)),
           norvane_ms(max(last_end)),
           min(duration_ms) FILTER (WHERE reached >= greatest(1, ceil(0.5::float8 * total))),
           min(duration_ms) FILTER (WHERE reached >= greatest(1, ceil(0.95::float8 * total))),
           min(duration_ms), max(duration_ms)
    FROM running
$$;

-- A slot: its host, label and place (the USB place, else the port).
CREATE OR REPLACE FUNCTION norvane_slots(since timestamptz, until timestamptz, hosts text[], lots text[],
                                         models text[])
RETURNS TABLE (host text, slot_label text, place text, runs bigint, successes bigint, last_failure_ms bigint,
               last_failure_outcome text, last_failure_detail text)
LANGUAGE sql STABLE PARALLEL SAFE AS $$
    WITH chosen AS (SELECT * FROM norvane_chosen(since, until, hosts, lots, models)),
    counts AS (
        SELECT coalesce(host, '') AS host, coalesce(slot_label, '') AS slot_label,
               coalesce(physical_path, port) AS place, count(*) AS runs,
               count(*) FILTER (WHERE outcome = 'success') AS successes
        FROM chosen GROUP BY 1, 2, 3),
    last_failures AS (
        SELECT DISTINCT ON (1, 2, 3) coalesce(host, '') AS host, coalesce(slot_label, '') AS slot_label,
               coalesce(physical_path, port) AS place, end_time, outcome, coalesce(detail, '') AS detail
        FROM chosen WHERE outcome <> 'success'
        ORDER BY 1, 2, 3, end_time DESC)
    SELECT c.host, c.slot_label, c.place, c.runs, c.successes, norvane_ms(f.end_time), f.outcome, f.detail
    FROM counts c LEFT JOIN last_failures f USING (host, slot_label, place)
$$;

CREATE OR REPLACE FUNCTION norvane_causes(since timestamptz, until timestamptz, hosts text[], lots text[],
                                          models text[])
RETURNS TABLE (outcome text, detail text, failures bigint)
LANGUAGE sql STABLE PARALLEL SAFE AS $$
    SELECT c.outcome, coalesce(c.detail, ''), count(*)
    FROM norvane_chosen(since, until, hosts, lots, models) c
    WHERE c.outcome <> 'success'
    GROUP BY 1, 2
$$;

CREATE OR REPLACE FUNCTION norvane_hours(since timestamptz, until timestamptz, hosts text[], lots text[],
                                         models text[])
RETURNS TABLE (hour_ms bigint, runs bigint, successes bigint)
LANGUAGE sql STABLE PARALLEL SAFE AS $$
    SELECT norvane_ms(c.end_hour), count(*), count(*) FILTER (WHERE c.outcome = 'success')
    FROM norvane_chosen(since, until, hosts, lots, models) c
    GROUP BY 1
$$;

-- by: 'host', 'lot', 'model', 'hour' ("2027-01-04T08:00Z") or 'day' ("2027-01-04").
CREATE OR REPLACE FUNCTION norvane_groups(by text, since timestamptz, until timestamptz, hosts text[], lots text[],
                                          models text[])
RETURNS TABLE (key text, runs bigint, successes bigint, median_ms bigint, p95_ms bigint)
LANGUAGE sql STABLE PARALLEL SAFE AS $$
    WITH durations AS (
        SELECT CASE by WHEN 'host' THEN coalesce(c.host, '') WHEN 'lot' THEN coalesce(c.lot, '')
                       WHEN 'model' THEN c.model
                       WHEN 'hour' THEN to_char(c.end_hour AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24":00Z"')
                       WHEN 'day' THEN to_char(c.end_hour AT TIME ZONE 'UTC', 'YYYY-MM-DD') END AS key,
               c.duration_ms, count(*) AS runs, count(*) FILTER (WHERE c.outcome = 'success') AS successes
        FROM norvane_chosen(since, until, hosts, lots, models) c GROUP BY 1, 2),
    running AS (
        SELECT *, sum(runs) OVER (PARTITION BY key ORDER BY duration_ms) AS reached,
               sum(runs) OVER (PARTITION BY key) AS total
        FROM durations)
    SELECT key, sum(runs)::bigint, sum(successes)::bigint,
           min(duration_ms) FILTER (WHERE reached >= greatest(1, ceil(0.5::float8 * total))),
           min(duration_ms) FILTER (WHERE reached >= greatest(1, ceil(0.95::float8 * total)))
    FROM running GROUP BY key
$$;

-- Durations in bins of `width` ms from `low` (the report picks them).
CREATE OR REPLACE FUNCTION norvane_durations(low bigint, width bigint, since timestamptz, until timestamptz,
                                             hosts text[], lots text[], models text[])
RETURNS TABLE (bin bigint, runs bigint)
LANGUAGE sql STABLE PARALLEL SAFE AS $$
    SELECT (c.duration_ms - low) / width, count(*)
    FROM norvane_chosen(since, until, hosts, lots, models) c
    GROUP BY 1
$$;

CREATE OR REPLACE VIEW norvane_by_slot AS
    SELECT * FROM norvane_slots(NULL, NULL, NULL, NULL, NULL);
CREATE OR REPLACE VIEW norvane_by_lot AS
    SELECT * FROM norvane_groups('lot', NULL, NULL, NULL, NULL, NULL);
CREATE OR REPLACE VIEW norvane_by_host AS
    SELECT * FROM norvane_groups('host', NULL, NULL, NULL, NULL, NULL);
CREATE OR REPLACE VIEW norvane_by_hour AS
    SELECT to_timestamp(hour_ms / 1000.0) AS hour, runs, successes FROM norvane_hours(NULL, NULL, NULL, NULL, NULL);
CREATE OR REPLACE VIEW norvane_failure_causes AS
    SELECT * FROM norvane_causes(NULL, NULL, NULL, NULL, NULL);
CREATE OR REPLACE VIEW norvane_rejected_lines AS
    SELECT reason, count(*) AS lines, min(received) AS first, max(received) AS last
    FROM norvane_rejected GROUP BY reason;
