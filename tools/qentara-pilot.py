#!/usr/bin/env python3
"""qentara-pilot: walks a route file in the headless game by steering on its answers, frame by frame.

The game runs with "-joypilot:FIFO,OUT": before each frame it would replay it prints a state line ("Pilot: frame N |
..."; her place and health, the game camera and its flat view, her facing, breath, state, aim and region, the
bearings of the camera and of every actor) and reads pad 0's frame from the FIFO, which it records into OUT, a
"joy:" recording that "-joy:OUT" replays to the same run. The pilot answers each state line with the frame its
route's current goal asks for, and can write the frames as a readable pad text (qentara-joy's format) for review.

  tools/qentara-pilot.py [--build DIR] [--frames N] [--text PAD.txt] [--log LOG] [--console LINE]... ROUTE OUT.joy

A route is one goal a line ('#' starts a comment); PAD is qentara-joy's span words (left X Y, right X Y, hold
BUTTON..., tap BUTTON...), held while the goal lasts (a tap on its first frame only). A first line "game" may give
the run the route is walked in (the command line's --frames, --no-menu and --console still win):
  game [menu|play] [frames N] [console "LINE"]...
                                  from the main menu (the default) or straight into play, N frames (4100), each
                                  LINE piped to the game's console at start (after 'qenta.playerstates 1')
The goals:
  frames N [PAD]                  N frames
  until "TEXT" [max N] [PAD]      until a console line holds TEXT (from the start of the goal before it on)
  walk X Y [within R] [speed S] [lead K] [zone 0] [max N] [PAD]
                                  to (X, Y), within R (20): the left stick towards it in the game camera's frame,
                                  S long (1: a jog; below some 0.6 she walks), leading her facing by K times its
                                  error (0), the pads' dead zone undone unless zone 0 (a straighter, wider run)
  path X1 Y1 X2 Y2 ... [within R] [ahead L] [speed S] [lead K] [zone 0] [max N] [PAD]
                                  along the polyline: the stick towards the point L (40) on along it past her
                                  nearest point, until within R (20) of its last point
  face H [within D] [max N] [PAD] the game camera turned (right stick) to heading H (degrees from +y towards +x)
  health H [max N] [PAD]          until her health is H or more
  door N [opening] [fresh F] [max N] [PAD]
                                  until door N has been open at most F frames (40 unless given): its next
                                  opening when it is shut or has stood open longer (with "opening": from the
                                  start of its opening on)
  camera NAME [max N] [PAD]       until the game camera is NAME (3rdPersonCam: the chase camera behind her)
  kill ID [max N] [PAD]           aim (LT held) with the right stick onto actor ID's chest by its bearing, RT tapped
                                  whenever it is on him and in sight, until he is dead
  fire N [every F] [max N] [PAD]  RT tapped N times, F (15) frames apart, done F frames after the last tap
  shoot ID N [max N] [PAD]        as kill, but N shots whenever the aim is on actor ID (a dead one: on its body
                                  where it lies), done 15 frames after the last
Any goal also ends at a console line holding TEXT with till "TEXT" (from the start of the goal before it on).
Every goal ends the run with a message when its frames (max; 900 unless given, walk 600) run out.
"""
import argparse
import math
import os
import re
import shlex
import subprocess
import sys
import tempfile
import time

BUTTONS = {"A": 0, "B": 1, "X": 2, "Y": 3, "LB": 4, "RB": 5, "Back": 6, "Start": 7, "LS": 8, "RS": 9, "Up": 10,
           "Down": 11, "Left": 12, "Right": 13, "Guide": 14, "LT": 15, "RT": 16}
BUTTON_NAMES = {v: k for k, v in BUTTONS.items()}
PAD_BUTTONS, PAD_AXES = 20, 8


class RouteError(Exception):
    pass


# --- pad frames ----------------------------------------------------------------------------------------------------

class Pad:
    """One frame of pad 0: sticks from -1 to 1 (x right, y up) and the buttons down."""

    def __init__(self, left=(0.0, 0.0), right=(0.0, 0.0), buttons=()):
        self.left, self.right, self.buttons = left, right, set(buttons)

    def bytes(self):
        def mag(v):
            return int(round(min(abs(v), 1.0) * 255.0))

        axes = []
        for x, y in (self.left, self.right):
            axes += [mag(x) if x < 0 else 0, mag(x) if x > 0 else 0, mag(y) if y > 0 else 0, mag(y) if y < 0 else 0]
        return [255 if b in self.buttons else 0 for b in range(PAD_BUTTONS)], axes

    def line(self):
        buttons, axes = self.bytes()
        return "pad " + " ".join(str(v) for v in buttons + axes) + "\n"


def pad_text(frames):
    """The frames as qentara-joy spans: each run of identical frames one span, its buttons held."""
    out = []
    i = 0
    while i < len(frames):
        j = i
        while j < len(frames) and frames[j] == frames[i]:
            j += 1
        buttons, axes = frames[i]
        words = ["%.4f" % ((j - i) / 30.0)]
        for name, base in (("left", 0), ("right", 4)):
            x = (axes[base + 1] - axes[base]) / 255.0
            y = (axes[base + 2] - axes[base + 3]) / 255.0
            if x or y:
                words += [name, "%.4f" % x, "%.4f" % y]
        held = [BUTTON_NAMES[b] for b in range(PAD_BUTTONS) if buttons[b] and b in BUTTON_NAMES]
        if held:
            words += ["hold"] + held
        out.append(" ".join(words))
        i = j
    return "\n".join(out) + "\n"


# --- the game's state line -----------------------------------------------------------------------------------------

NUM = r"(-?[0-9.]+)"
PLAYER_RE = re.compile(r"^player \(%s, %s, %s\) health %s camera (.*) view \(%s, %s\)$" % (NUM, NUM, NUM, NUM, NUM, NUM))
SELF_RE = re.compile(r"^facing %s air %s state (\S+) aiming (-?\d+) region (-?\d+)$" % (NUM, NUM))
CAMERA_RE = re.compile(r"^camera at \(%s, %s, %s\), heading %s, pitch %s$" % (NUM, NUM, NUM, NUM, NUM))
ACTOR_RE = re.compile(r"^(.*) \((-?\d+)\)( the player)? at \(%s, %s, %s\), health %s, right %s, up %s, %s away, (.*)$"
                      % (NUM, NUM, NUM, NUM, NUM, NUM, NUM))


DOOR_RE = re.compile(r"^Doors: door (\d+) (open|opening|closing|shut)\b")


class State:
    def __init__(self, line):
        parts = line.rstrip("\n").split(" | ")
        self.frame = int(parts[0].split()[2])
        self.player = None
        self.actors = {}
        self.camera = None
        for part in parts[1:]:
            m = PLAYER_RE.match(part)
            if m:
                self.player = {"x": float(m[1]), "y": float(m[2]), "z": float(m[3]), "health": float(m[4]),
                               "camera": m[5], "view": (float(m[6]), float(m[7]))}
                continue
            m = SELF_RE.match(part)
            if m and self.player:
                self.player.update(facing=float(m[1]), air=float(m[2]), state=m[3], aiming=int(m[4]),
                                   region=int(m[5]))
                continue
            m = CAMERA_RE.match(part)
            if m:
                self.camera = {"x": float(m[1]), "y": float(m[2]), "heading": float(m[4]), "pitch": float(m[5])}
                continue
            m = ACTOR_RE.match(part)
            if m:
                self.actors[int(m[2])] = {"name": m[1], "player": bool(m[3]), "x": float(m[4]), "y": float(m[5]),
                                          "health": float(m[7]), "right": float(m[8]), "up": float(m[9]),
                                          "far": float(m[10]), "sight": m[11]}


DEAD_ZONE = 0.25  # the pads' dead zone on each stick axis (the game's default): values within it read as 0


def live(v):
    """The raw axis value the game reads as v past its dead zone (which it cuts off and stretches out again)."""
    if abs(v) < 1e-3:
        return 0.0
    return math.copysign(DEAD_ZONE + (1.0 - DEAD_ZONE) * min(abs(v), 1.0), v)


def wrap(d):
    while d > 180.0:
        d -= 360.0
    while d < -180.0:
        d += 360.0
    return d


def clamp(v, lo=-1.0, hi=1.0):
    return max(lo, min(hi, v))


# --- the route -----------------------------------------------------------------------------------------------------

class Goal:
    """One line of the route: how many frames it may take, its pad words and its own step."""

    def __init__(self, number, words):
        self.number, self.text = number, " ".join(words)
        self.kind = words[0]
        self.args = {}
        self.limit = 600 if self.kind == "walk" else 900
        self.left, self.right, self.hold, self.tap = None, None, set(), set()
        self.frames = 0
        self.till = None
        rest = words[1:]
        need = {"frames": 1, "until": 1, "walk": 2, "face": 1, "health": 1, "kill": 1, "camera": 1, "door": 1,
                "path": 4, "fire": 1, "shoot": 2}
        if self.kind not in need:
            raise RouteError("line %d: no goal \"%s\"" % (number, self.kind))
        if len(rest) < need[self.kind]:
            raise RouteError("line %d: %s takes %d value(s)" % (number, self.kind, need[self.kind]))
        if self.kind == "path":
            # Every number up to the first word that is not one: the path's points.
            count = 0
            while count < len(rest) and re.match(r"^-?[0-9.]+$", rest[count]):
                count += 1
            if count < 4 or count % 2:
                raise RouteError("line %d: a path takes two or more points (X Y pairs)" % number)
            need = dict(need, path=count)
        self.values = rest[:need[self.kind]]
        if self.kind not in ("until", "camera"):
            self.values = [self.number_of(v) for v in self.values]
        rest = rest[need[self.kind]:]
        options = {"within", "speed", "max", "fresh", "lead", "ahead", "zone", "every"}
        i = 0
        while i < len(rest):
            w = rest[i]
            if w == "till":
                if i + 1 >= len(rest):
                    raise RouteError("line %d: till takes a text" % number)
                self.till = rest[i + 1]
                i += 2
            elif w in options:
                if i + 1 >= len(rest):
                    raise RouteError("line %d: %s takes a value" % (number, w))
                self.args[w] = self.number_of(rest[i + 1])
                i += 2
            elif w == "opening" and self.kind == "door":
                self.opening = True
                i += 1
            elif w in ("left", "right"):
                if i + 2 >= len(rest):
                    raise RouteError("line %d: %s takes two values" % (number, w))
                stick = (clamp(self.number_of(rest[i + 1])), clamp(self.number_of(rest[i + 2])))
                setattr(self, w, stick)
                i += 3
            elif w in ("hold", "tap"):
                target = self.hold if w == "hold" else self.tap
                i += 1
                start = i
                while i < len(rest) and rest[i] in BUTTONS:
                    target.add(BUTTONS[rest[i]])
                    i += 1
                if i == start:
                    raise RouteError("line %d: %s names a button" % (number, w))
            else:
                raise RouteError("line %d: \"%s\" is not an option or pad word" % (number, w))
        if "max" in self.args:
            self.limit = int(self.args["max"])
        self.opening = False

    def number_of(self, text):
        try:
            v = float(text)
        except ValueError:
            raise RouteError("line %d: \"%s\" is not a number" % (self.number, text))
        if not math.isfinite(v):
            raise RouteError("line %d: \"%s\" is not a number" % (self.number, text))
        return v

    def base_pad(self):
        buttons = set(self.hold) | (self.tap if self.frames == 0 else set())
        return Pad(self.left or (0.0, 0.0), self.right or (0.0, 0.0), buttons)


class Game:
    """The run a route is walked in: from the main menu or in play, its frames and its console lines."""

    def __init__(self):
        self.menu, self.frames, self.console = True, 4100, []

    def read(self, number, words):
        i = 1
        while i < len(words):
            w = words[i]
            if w in ("menu", "play"):
                self.menu = w == "menu"
                i += 1
            elif w in ("frames", "console") and i + 1 < len(words):
                if w == "console":
                    self.console.append(words[i + 1])
                elif re.match(r"^[0-9]+$", words[i + 1]):
                    self.frames = int(words[i + 1])
                else:
                    raise RouteError("line %d: \"%s\" is not a count of frames" % (number, words[i + 1]))
                i += 2
            else:
                raise RouteError("line %d: \"%s\" is not a word of the game line" % (number, w))


def read_route(path, game=None):
    goals = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            # A '#' inside a quoted text is the text's: only an unquoted one starts a comment.
            try:
                lexer = shlex.shlex(line, posix=True)
                lexer.whitespace_split, lexer.commenters = True, "#"
                words = list(lexer)
            except ValueError as e:
                raise RouteError("line %d: %s" % (number, e))
            if words and words[0] == "game":
                if goals:
                    raise RouteError("line %d: the game line comes before the first goal" % number)
                if game is not None:
                    game.read(number, words)
                continue
            if words:
                goals.append(Goal(number, words))
    if not goals:
        raise RouteError("the route holds no goal")
    return goals


class Pilot:
    """Steps the route: each state line in, the pad frame for it out."""

    def __init__(self, goals):
        self.goals, self.index = goals, 0
        self.lines = []       # console lines since the last state line
        self.goal_lines = []  # since the current goal began
        self.before_lines = []  # over the goal before it
        self.fired = 0        # frames since RT was last down
        self.report = []
        self.frame = 0
        self.doors = {}       # door number: (its last state word, the frame of that line)

    def console(self, line):
        self.lines.append(line)
        m = DOOR_RE.match(line)
        if m:
            self.doors[int(m[1])] = (m[2], self.frame)

    def done(self, goal, state, why="done"):
        where = ""
        if state.player:
            where = " at (%.0f, %.0f) health %.2f" % (state.player["x"], state.player["y"], state.player["health"])
        self.report.append("pilot: line %d (%s) %s at frame %d%s" % (goal.number, goal.text, why, state.frame, where))
        print(self.report[-1], flush=True)
        self.index += 1

    def step(self, state):
        """The pad frame for this state; None once the route is walked."""
        self.goal_lines += self.lines
        self.lines = []
        self.frame = state.frame
        while self.index < len(self.goals):
            goal = self.goals[self.index]
            # A goal sees the console lines since the goal before it began.
            lines = self.before_lines + self.goal_lines
            if goal.frames >= goal.limit:
                raise RouteError("line %d (%s): not done after %d frames (frame %d)" %
                                 (goal.number, goal.text, goal.limit, state.frame))
            pad = getattr(self, "goal_" + goal.kind)(goal, state, lines)
            if goal.till is not None and any(goal.till in line for line in lines):
                pad = None
            if pad is None:
                self.done(goal, state)
                self.before_lines, self.goal_lines = self.goal_lines, []
                continue
            goal.frames += 1
            return pad
        return None

    def goal_frames(self, goal, state, lines):
        return goal.base_pad() if goal.frames < goal.values[0] else None

    def goal_until(self, goal, state, lines):
        # From the start of the goal before it on: "frames 5 tap Y" then "until ..." waits for what the tap does.
        if any(goal.values[0] in line for line in lines):
            return None
        return goal.base_pad()

    def goal_camera(self, goal, state, lines):
        if state.player and state.player["camera"] == goal.values[0]:
            return None
        return goal.base_pad()

    def goal_door(self, goal, state, lines):
        word, since = self.doors.get(int(goal.values[0]), ("", 0))
        if word == "opening" and goal.opening:
            return None
        if word == "open" and state.frame - since <= goal.args.get("fresh", 40):
            return None
        return goal.base_pad()

    def goal_health(self, goal, state, lines):
        if state.player and state.player["health"] >= goal.values[0]:
            return None
        return goal.base_pad()

    def goal_walk(self, goal, state, lines):
        p = state.player
        pad = goal.base_pad()
        if not p:
            return pad
        dx, dy = goal.values[0] - p["x"], goal.values[1] - p["y"]
        far = math.hypot(dx, dy)
        within = goal.args.get("within", 20.0)
        if far <= within:
            return None
        return self.stick_towards(goal, p, dx, dy, pad)

    def goal_path(self, goal, state, lines):
        """Along the polyline of the path's points: the stick towards the point some distance (ahead, 40 unless
        given) on along it past the nearest point to her; done within reach of its last point."""
        p = state.player
        pad = goal.base_pad()
        if not p:
            return pad
        points = [(goal.values[i], goal.values[i + 1]) for i in range(0, len(goal.values), 2)]
        end = points[-1]
        if math.hypot(end[0] - p["x"], end[1] - p["y"]) <= goal.args.get("within", 20.0):
            return None
        start = getattr(goal, "segment", 0)
        best = None
        for i in range(start, min(start + 3, len(points) - 1)):
            (ax, ay), (bx, by) = points[i], points[i + 1]
            sx, sy = bx - ax, by - ay
            length2 = sx * sx + sy * sy
            t = clamp(((p["x"] - ax) * sx + (p["y"] - ay) * sy) / length2, 0.0, 1.0) if length2 else 0.0
            d = math.hypot(ax + t * sx - p["x"], ay + t * sy - p["y"])
            if best is None or d < best[0]:
                best = (d, i, t)
        goal.segment = best[1]
        # The point ahead along the polyline.
        i, t = best[1], best[2]
        left = goal.args.get("ahead", 40.0)
        x, y = points[i][0] + t * (points[i + 1][0] - points[i][0]), points[i][1] + t * (points[i + 1][1] - points[i][1])
        while left > 0.0:
            nx, ny = points[i + 1]
            step = math.hypot(nx - x, ny - y)
            if step >= left:
                x, y = x + (nx - x) * left / step, y + (ny - y) * left / step
                break
            left -= step
            x, y = nx, ny
            i += 1
            if i >= len(points) - 1:
                break
        return self.stick_towards(goal, p, x - p["x"], y - p["y"], pad)

    def stick_towards(self, goal, p, dx, dy, pad):
        far = math.hypot(dx, dy)
        if far <= 0.0:
            return pad
        vx, vy = p["view"]
        if vx == 0.0 and vy == 0.0:
            return pad
        # The stick may lead her facing by part of its error (lead, 0 unless given): she turns late.
        want = math.degrees(math.atan2(dx, dy))
        if "facing" in p:
            err = wrap(want - p["facing"])
            if abs(err) < 90.0:
                want += clamp(err * goal.args.get("lead", 0.0), -40.0, 40.0)
        wx, wy = math.sin(math.radians(want)), math.cos(math.radians(want))
        # The stick in the camera's frame: up along its flat view, right a quarter turn clockwise from it.
        ahead, side = wx * vx + wy * vy, wx * vy - wy * vx
        # A full stick jogs; below a length of about 0.6 she walks, and a walk does not take the doorway's sill.
        speed = goal.args.get("speed", 1.0)
        # zone 0: the stick's values as they are, the dead zone cutting into them (a wider turn, a straighter run).
        if goal.args.get("zone", 1.0) > 0.0:
            pad.left = (live(side * speed), live(ahead * speed))
        else:
            pad.left = (clamp(side * speed), clamp(ahead * speed))
        return pad

    def goal_face(self, goal, state, lines):
        pad = goal.base_pad()
        if not state.camera:
            return pad
        turn = wrap(goal.values[0] - state.camera["heading"])
        if abs(turn) <= goal.args.get("within", 4.0):
            return None
        # About 3.8 degrees a frame at full stick; the chase camera follows over some frames.
        pad.right = (live(clamp(turn / 12.0)), pad.right[1])
        return pad

    def goal_fire(self, goal, state, lines):
        every = max(1, int(goal.args.get("every", 15)))
        if goal.frames >= int(goal.values[0]) * every:
            return None
        pad = goal.base_pad()
        if goal.frames % every == 0:
            pad.buttons.add(BUTTONS["RT"])
        return pad

    def goal_kill(self, goal, state, lines):
        target = state.actors.get(int(goal.values[0]))
        if target and (target["sight"] == "dead" or target["health"] <= 0.0):
            return None
        pad, _ = self.aim_and_fire(goal, state, target, ("in sight",))
        return pad

    def goal_shoot(self, goal, state, lines):
        shots = getattr(goal, "shots", 0)
        if shots >= int(goal.values[1]):
            goal.after = getattr(goal, "after", 0) + 1
            if goal.after > 15:
                return None
            pad = goal.base_pad()
            pad.buttons.add(BUTTONS["LT"])
            return pad
        pad, fired = self.aim_and_fire(goal, state, state.actors.get(int(goal.values[0])), ("in sight", "dead"))
        goal.shots = shots + fired
        return pad

    def aim_and_fire(self, goal, state, target, sights):
        """LT held, the right stick onto the target's bearing, RT tapped (at most one frame in six) when the aim is
        on it and its sight is one of SIGHTS; the pad and whether it fired."""
        pad = goal.base_pad()
        pad.buttons.add(BUTTONS["LT"])
        self.fired += 1
        if not target or not state.player or not state.player.get("aiming"):
            return pad, 0
        right, up = target["right"], target["up"]
        pad.right = (live(clamp(right / 10.0)), live(clamp(up / 10.0)))
        tolerance = max(1.0, math.degrees(math.atan2(20.0, max(target["far"], 1.0))))
        if abs(right) < tolerance and abs(up) < tolerance and target["sight"] in sights and self.fired >= 6:
            pad.buttons.add(BUTTONS["RT"])
            self.fired = 0
            return pad, 1
        return pad, 0


# --- the game ------------------------------------------------------------------------------------------------------

def run(args):
    game = Game()
    goals = read_route(args.route, game)
    budget = args.frames if args.frames is not None else game.frames
    menu = args.menu if args.menu is not None else game.menu
    console = (args.console if args.console is not None else ["qenta.playerstates 1"]) + game.console
    build = os.path.abspath(args.build)
    binary = os.path.join(build, "qentara")
    if not os.access(binary, os.X_OK):
        raise RouteError("no %s: build first" % binary)
    work = tempfile.mkdtemp(prefix="qentara-pilot.")
    fifo = os.path.join(work, "pad")
    os.mkfifo(fifo)
    home = os.path.join(work, "home")
    os.makedirs(os.path.join(home, "cfg", "qentara"))
    os.makedirs(os.path.join(home, "data"))
    os.chmod(home, 0o700)
    with open(os.path.join(home, "cfg", "qentara", "registry.txt"), "w") as f:
        f.write("; Qentara settings\n[SOFTWARE\\Velloran\\Qentara\\STARTUP]\nRENDERDEVICE=dword:00000001\n; end\n")
    env = dict(os.environ, XDG_RUNTIME_DIR=home, XDG_CONFIG_HOME=os.path.join(home, "cfg"),
               XDG_DATA_HOME=os.path.join(home, "data"), SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    env.pop("DISPLAY", None)
    out = os.path.abspath(args.out)
    command = [binary, "-nodialog", "-640", "-frames:%d" % budget, "-joypilot:%s,%s" % (fifo, out)]
    if menu:
        command.append("-menu")
    log = open(args.log, "w", encoding="utf-8", errors="replace") if args.log else None
    proc = subprocess.Popen(command, cwd=build, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
    proc.stdin.write("".join(line + "\n" for line in console).encode())
    proc.stdin.close()
    pilot = Pilot(goals)
    frames = []
    pipe = None
    failure = None
    try:
        # The game opens the pipe at start-up; until then a writer cannot open it without blocking.
        while pipe is None:
            try:
                pipe = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
            except OSError:
                if proc.poll() is not None:
                    raise RouteError("the game ended before it opened the pilot's pipe")
                time.sleep(0.02)
        os.set_blocking(pipe, True)
        for raw in proc.stdout:
            line = raw.decode("utf-8", "replace")
            if log:
                log.write(line)
            if not line.startswith("Pilot: frame "):
                pilot.console(line)
                if line.startswith("Joypad pilot: ") and pipe is not None and "frames from" not in line:
                    raise RouteError("the game: " + line.strip())
                continue
            if pipe is None:
                continue
            try:
                pad = pilot.step(State(line))
            except RouteError as e:
                failure = str(e)
                pad = None
            if pad is None:
                os.close(pipe)
                pipe = None
                continue
            frames.append(pad.bytes())
            if log:
                log.write("Pilot sent: line %d: %s" % (pilot.goals[pilot.index].number, pad.line()))
            os.write(pipe, pad.line().encode())
    except RouteError as e:
        failure = str(e)
    finally:
        if pipe is not None:
            os.close(pipe)
        rc = proc.wait()
        if log:
            log.close()
        try:
            os.unlink(fifo)
            for root, dirs, files in os.walk(work, topdown=False):
                for name in files:
                    os.unlink(os.path.join(root, name))
                for name in dirs:
                    os.rmdir(os.path.join(root, name))
            os.rmdir(work)
        except OSError:
            pass
    if args.text:
        with open(args.text, "w") as f:
            f.write("# Made by tools/qentara-pilot.py from %s (%d frames).\n# Walk the route again rather than edit"
                    " these spans; qentara-joy makes the same recording of them.\n" % (args.route, len(frames)))
            f.write(pad_text(frames))
    if failure:
        print("pilot: " + failure, file=sys.stderr)
        return 1
    if pilot.index < len(goals):
        print("pilot: the game ended at line %d (%s)" % (goals[pilot.index].number, goals[pilot.index].text),
              file=sys.stderr)
        return 1
    if rc != 0:
        print("pilot: the game exited with %d" % rc, file=sys.stderr)
        return 1
    print("pilot: route walked in %d frames; recorded into %s" % (len(frames), out))
    return 0


def main():
    parser = argparse.ArgumentParser(description="Walks a route in the headless game by its own answers.")
    parser.add_argument("route")
    parser.add_argument("out", help="the joy recording made")
    parser.add_argument("--build", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build"))
    parser.add_argument("--frames", type=int, default=None, help="the game's -frames (the route's, else 4100)")
    parser.add_argument("--no-menu", dest="menu", action="store_false", default=None,
                        help="start in play, not at the main menu (the route's game line may say so)")
    parser.add_argument("--text", help="also write the frames as a qentara-joy pad text")
    parser.add_argument("--log", help="the game's console log")
    parser.add_argument("--console", action="append", default=None,
                        help="a console line piped in at start ('qenta.playerstates 1' unless given; the route's"
                             " own follow)")
    args = parser.parse_args()
    try:
        return run(args)
    except RouteError as e:
        print("pilot: " + str(e), file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
