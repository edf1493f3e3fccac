#!/usr/bin/env python3
"""Reference minutes for the cron runner's table in tests/jobs/test_task_scheduler.cpp and the preview's table
in tests/util/test_schedule_util.cpp.

For each case it walks every UTC minute after the start, reads that instant on the zone's local clock with
zoneinfo, and keeps the minutes whose local fields match all five cron fields (the two day fields combined
with AND). Prints the instants in UTC as the tables take them: "T" alone, or "T+n" for T and the n minutes
after it.
"""
from datetime import datetime, timedelta, timezone
from zoneinfo import ZoneInfo

CASES = [
    # zone, start (UTC, ISO), minutes walked, cron text
    ("Europe/Berlin", "2024-10-26T23:50:30", 120, "*/15 * * * *"),
    ("Europe/Berlin", "2024-10-26T23:50:30", 130, "* 2 * * *"),
    ("Europe/Berlin", "2024-03-31T00:50:30", 120, "*/15 * * * *"),
    ("Europe/Berlin", "2024-03-31T00:50:30", 120, "* 2 * * *"),
    ("America/New_York", "2024-11-03T04:50:30", 120, "30 1 3 11 0"),
    ("America/New_York", "2024-11-03T04:50:30", 120, "30 1 3 11 1"),
    ("Australia/Lord_Howe", "2024-04-06T14:20:30", 90, "*/10 1 * * *"),
    ("America/Santiago", "2024-04-07T02:20:30", 120, "30 23 6 4 *"),
    ("America/Santiago", "2024-09-08T03:50:30", 90, "0,30 0,1 8 9 *"),
]

RANGES = [(0, 59), (0, 23), (1, 31), (1, 12), (0, 7)]


def field(text, low, high):
    values = set()
    for item in text.split(","):
        step = 1
        if "/" in item:
            item, step = item.split("/")
            step = int(step)
        if item == "*":
            a, b = low, high
        elif "-" in item:
            a, b = map(int, item.split("-"))
        else:
            a = b = int(item)
        values.update(range(a, b + 1, step))
    return values


def minutes(zone, start, count, cron):
    fields = [field(t, lo, hi) for t, (lo, hi) in zip(cron.split(), RANGES)]
    if 7 in fields[4]:
        fields[4].add(0)
    first = datetime.fromisoformat(start).replace(tzinfo=timezone.utc, second=0) + timedelta(minutes=1)
    out = []
    for k in range(count):
        t = first + timedelta(minutes=k)
        local = t.astimezone(ZoneInfo(zone))
        weekday = (local.weekday() + 1) % 7
        if (local.minute in fields[0] and local.hour in fields[1] and local.day in fields[2]
                and local.month in fields[3] and weekday in fields[4]):
            out.append(t.strftime("%Y-%m-%dT%H:%MZ"))
    return out


# The preview of a schedule (minutes, hours, days of the week, days of the month, months as the schedule
# editor has them; an empty field is every value) over one month: every matching minute from the start (local
# time in the zone) to the end of the first month that holds one.
PREVIEWS = [
    ("Europe/Berlin", "2024-10-27T00:00", "0,30", "2", "", "27", "10"),
    ("Europe/Berlin", "2024-10-20T00:00", "0-59/15", "2", "0", "", "10"),
    ("Europe/Berlin", "2024-03-01T00:00", "0,30", "2", "", "31", "3"),
    ("Europe/Berlin", "2024-03-31T00:00", "0-59/30", "1-3", "", "31", "3"),
]


def preview(zone, start, minute, hour, weekday, day, month):
    def f(text, low, high):
        return field(text or "*", low, high)
    fields = [f(minute, 0, 59), f(hour, 0, 23), f(day, 1, 31), f(month, 1, 12), f(weekday, 0, 6)]
    t = datetime.fromisoformat(start).replace(tzinfo=ZoneInfo(zone)).astimezone(timezone.utc)
    out, first_month = [], None
    for _ in range(60 * 24 * 800):
        local = t.astimezone(ZoneInfo(zone))
        if first_month and (local.year, local.month) != first_month:
            break
        if (local.minute in fields[0] and local.hour in fields[1] and local.day in fields[2]
                and local.month in fields[3] and (local.weekday() + 1) % 7 in fields[4]):
            out.append(t.strftime("%Y-%m-%dT%H:%MZ"))
            first_month = first_month or (local.year, local.month)
        t += timedelta(minutes=1)
    return out


def compact(instants):
    rows = []
    for text in instants:
        t = datetime.strptime(text, "%Y-%m-%dT%H:%MZ")
        if rows and rows[-1][0] + timedelta(minutes=rows[-1][1] + 1) == t:
            rows[-1][1] += 1
        else:
            rows.append([t, 0])
    return ", ".join('"%s%s"' % (t.strftime("%Y-%m-%dT%H:%MZ"), "+%d" % n if n else "") for t, n in rows)


if __name__ == "__main__":
    for zone, start, count, cron in CASES:
        print(zone, start, count, cron, "{%s}" % compact(minutes(zone, start, count, cron)))
    for case in PREVIEWS:
        print(*case, "{%s}" % compact(preview(*case)))
