"""A real WebSocket client against the test server: prints one line per check."""
import asyncio
import sys

import websockets


async def main(port):
    uri = f"ws://127.0.0.1:{port}/"
    # Not a browser: it names the server's own origin to act.
    origin = f"http://127.0.0.1:{port}"
    async with websockets.connect(uri, origin=origin, max_size=None, compression=None) as ws:
        for n in (125, 126):
            await ws.send("a" * n)
            reply = await ws.recv()
            print(f"text {n} tag {reply[:2].hex()} body {reply[2:].rstrip(bytes(1)).decode()}")
        await asyncio.wait_for(await ws.ping(b"abc"), 5)
        print("pong")
        await ws.send("/update-1/")
        reply = await ws.recv()
        print(f"update {reply.hex()}")
        await ws.send("/json-1")
        print(f"json {(await ws.recv()).strip()}")
        await ws.close(1000)
        print(f"closed {ws.close_code}")
    for n in (65535, 65536):
        async with websockets.connect(uri, origin=origin, max_size=None, compression=None) as ws:
            await ws.send("a" * n)
            try:
                await ws.recv()
                print(f"text {n} answered")
            except websockets.ConnectionClosed as closed:
                print(f"text {n} closed {closed.rcvd.code if closed.rcvd else None}")


asyncio.run(main(int(sys.argv[1])))
