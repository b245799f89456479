#!/usr/bin/env python3
"""The tests' pymodbus client: the requests given as a JSON list, one connection, and the answers
as one JSON list on standard output, in the same order.

Usage: modbus_client.py PORT TIMEOUT_S REQUESTS
  REQUESTS: [{"unit": 1, "op": "input", "address": 0, "count": 7},
             {"unit": 1, "op": "write", "address": 25, "values": [350]}, ...]
  op: input, holding, discrete, coils (reads), write (one value: function 06, more: 16)
Answers: {"values": [...]} (bits as 0 and 1), {"written": true} or {"exception": CODE}.
Exit 1 with a line on standard error when the server cannot be reached or gives no answer.
"""
import json
import sys

from pymodbus.client import ModbusTcpClient
from pymodbus.exceptions import ModbusException


def ask(client, request):
    unit, op, address = request["unit"], request["op"], request["address"]
    if op == "write":
        values = request["values"]
        if len(values) == 1:
            answer = client.write_register(address, values[0], slave=unit)
        else:
            answer = client.write_registers(address, values, slave=unit)
    else:
        read = {"input": client.read_input_registers, "holding": client.read_holding_registers,
                "discrete": client.read_discrete_inputs, "coils": client.read_coils}[op]
        answer = read(address, request["count"], slave=unit)
    if answer.isError():
        if not hasattr(answer, "exception_code"):
            raise ModbusException(str(answer))
        return {"exception": answer.exception_code}
    if op == "write":
        return {"written": True}
    if op in ("discrete", "coils"):
        return {"values": [int(bit) for bit in answer.bits[:request["count"]]]}
    return {"values": list(answer.registers)}


def main():
    port, timeout, requests = int(sys.argv[1]), float(sys.argv[2]), json.loads(sys.argv[3])
    client = ModbusTcpClient("127.0.0.1", port=port, timeout=timeout, retries=0)
    if not client.connect():
        print(f"modbus_client.py: no connection to 127.0.0.1:{port}", file=sys.stderr)
        return 1
    try:
        print(json.dumps([ask(client, r) for r in requests]))
    except ModbusException as e:
        print(f"modbus_client.py: {e}", file=sys.stderr)
        return 1
    finally:
        client.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
