# Writes the seed corpora of the fuzz targets (corpus/<target>/): the shapes the tests use, valid
# and broken. Run from fuzz/ after changing a shape; the files it writes are committed.
#   cd fuzz && python3 make_seeds.py
import json, os, hashlib, base64
H1="storage-a.quillfen.test"; H2="storage-b.quillfen.test"
def dump(o): return json.dumps(o, separators=(',',':'), ensure_ascii=False)
def put(target, name, data):
    d=f"corpus/{target}"; os.makedirs(d, exist_ok=True)
    if isinstance(data,str): data=data.encode()
    open(f"{d}/{name}","wb").write(data)
sha=lambda b: hashlib.sha256(b).hexdigest()
def manifest(pid=1, files=None, hot=None, aot=None, catalog=None, version=1000, schema=1, channel="internal-alpha"):
    m={"schemaVersion":schema,"channel":channel,"baseVersionCode":version,"patchId":pid,
       "createdAtUtc":"2024-01-01T00:00:00Z","hotAssemblies":hot if hot is not None else ["code/Game.dll"],
       "aotMetadata":aot if aot is not None else []}
    if catalog is not None: m["catalog"]=catalog
    m["files"]=files if files is not None else [{"path":"code/Game.dll","sha256":sha(b"code"),"size":4}]
    return m
def offer(m, pid=None, sig="sign", urls=None, host=H1):
    text=dump(m) if not isinstance(m,str) else m
    pid = pid if pid is not None else (m["patchId"] if not isinstance(m,str) else 1)
    if urls is None and not isinstance(m,str):
        urls=[{"path":f["path"],"url":f"https://{host}/patches/{pid}/{f['path']}"} for f in m["files"]]
    o={"patchId":pid,"manifest":text,"signature":sig}
    if urls is not None: o["urls"]=urls
    return o
five=[{"path":p,"sha256":sha(p.encode()),"size":1000+i} for i,p in enumerate(
    ["code/Game.dll","meta/System.dll","aa/catalog.json","aa/scene.bundle","aa/deep/nested/art.bundle"])]
manifests={
 "minimal": manifest(files=[]),
 "one-file": manifest(),
 "five-files": manifest(pid=7, files=five, hot=["code/Game.dll"], aot=["meta/System.dll"], catalog="aa/catalog.json"),
 "empty-catalog": manifest(catalog=""),
 "other-version": manifest(version=999),
 "dot-segment": manifest(files=[{"path":"../escape.bin","sha256":sha(b"x"),"size":1}]),
 "case-twins": manifest(files=[{"path":"a.bin","sha256":sha(b"a"),"size":1},{"path":"A.BIN","sha256":sha(b"b"),"size":1}]),
 "null-entries": {"schemaVersion":1,"channel":"internal-alpha","baseVersionCode":1000,"patchId":1,"hotAssemblies":[None],"aotMetadata":None,"files":[None]},
 "big-numbers": {"schemaVersion":4294967297,"baseVersionCode":-9223372036854775808,"patchId":1.5,"files":[{"size":536870913}]},
 "wrong-types": {"schemaVersion":"1","channel":1,"hotAssemblies":"code/Game.dll","files":{}},
}
for k,m in manifests.items():
    put("patch_records", "manifest-"+k, dump(m))
    put("manifest_checks", k, dump(m))
for k,v in {"path":"code/Game.dll","deep":"aa/deep/nested/art.bundle","dotdot":"a/../b","slash":"/abs","empty-seg":"a//b","dot":"./a","long":"a"*200}.items():
    put("manifest_checks", "path-"+k, v)
offers={
 "one-file": offer(manifest()),
 "five-files": offer(manifests["five-files"]),
 "no-files": offer(manifest(files=[]), urls=[]),
 "second-host": offer(manifest(), host=H2),
 "id-mismatch": offer(manifest(pid=3), pid=4),
 "missing-location": offer(manifests["five-files"], urls=[{"path":"code/Game.dll","url":f"https://{H1}/x"}]),
 "evil-location": offer(manifest(), urls=[{"path":"code/Game.dll","url":"https://evil.test/x"}]),
 "extra-location": offer(manifest(), urls=[{"path":"code/Game.dll","url":f"https://{H1}/c"},{"path":"extra","url":f"https://{H1}:8443/e"}]),
 "duplicate-location": offer(manifest(), urls=[{"path":"code/Game.dll","url":f"https://{H1}/c"},{"path":"code/Game.dll","url":f"https://{H2}/c"}]),
 "bad-signature": offer(manifest(), sig="AAAA"),
 "not-base64": offer(manifest(), sig="-_-_"),
 "no-signature": {"patchId":1,"manifest":dump(manifest())},
 "manifest-not-json": offer("not json", pid=1, urls=[]),
 "null-manifest": {"patchId":1,"manifest":None,"signature":"sign","urls":None},
 "escaping-file": offer(manifest(files=[{"path":"../escape.bin","sha256":sha(b"x"),"size":1}])),
 "escaping-module": offer(manifest(hot=["code/../../Game.dll"])),
 "escaping-catalog": offer(manifest(catalog="aa/./catalog.json")),
}
for k,o in offers.items():
    put("try_accept", k, dump(o))
    put("patch_records", "offer-"+k, dump(o))
answers={
 "offer": {"result":{"patch":offers["five-files"]}},
 "no-update": {"result":{"patch":None}},
 "no-patch": {"result":{}},
 "id-zero": {"result":{"patch":{"patchId":0}}},
 "negative-id": {"result":{"patch":{"patchId":-1,"manifest":"x"}}},
 "no-result": {},
 "null-result": {"result":None},
 "extra-keys": {"status":"ok","result":{"patch":offers["one-file"],"next":60}},
}
for k,a in answers.items():
    put("status_answer", k, dump(a)); put("patch_records", "answer-"+k, dump(a))
texts={"empty":"","array":"[]","number":"7","truncated":'{"result":{"patch":','deep':'{"result":'+'['*200+']'*200+'}',
       "escapes":'{"result":{"patch":{"patchId":1,"manifest":"\\u00e7\\ud800"}}}',"bom":"\ufeff{}"}
for k,v in texts.items():
    put("status_answer", k, v); put("patch_records", "text-"+k, v)
# State files: the first byte picks a fault of the harness's table (0: none).
states={
 "fresh": {"schema":1,"baseVersionCode":1000,"activePatchId":0,"previousPatchId":0,"pendingPatchId":0,"bootAttempts":0,"rejectedPatchIds":[]},
 "pending": {"schema":1,"baseVersionCode":1000,"activePatchId":3,"previousPatchId":2,"pendingPatchId":7,"bootAttempts":1,"rejectedPatchIds":[5]},
 "pending-failed": {"schema":1,"baseVersionCode":1000,"activePatchId":3,"previousPatchId":2,"pendingPatchId":7,"bootAttempts":2,"rejectedPatchIds":[]},
 "active-failed": {"schema":1,"baseVersionCode":1000,"activePatchId":3,"previousPatchId":2,"pendingPatchId":0,"bootAttempts":3},
 "other-version": {"schema":1,"baseVersionCode":999,"activePatchId":3},
 "other-schema": {"schema":2,"baseVersionCode":1000,"activePatchId":3},
 "no-schema": {"baseVersionCode":1000,"activePatchId":1,"rejectedPatchIds":None},
 "negative": {"schema":1,"baseVersionCode":1000,"activePatchId":-3,"previousPatchId":-3,"pendingPatchId":-1,"bootAttempts":-5},
 "saturated": {"schema":1,"baseVersionCode":1000,"activePatchId":2147483647,"pendingPatchId":1,"bootAttempts":2147483647,"rejectedPatchIds":list(range(1,40))},
}
for k,s in states.items():
    for fault in (0,1,4):
        put("patch_state", f"{k}-fault{fault}", bytes([fault])+dump(s).encode())
for k,v in {"malformed":b"\x00{\"schema\":","empty":b"\x00","array":b"\x00[1]","junk":b"\x05\xff\xfe"}.items():
    put("patch_state", k, v)
b64={"f":"Zg==","fo":"Zm8=","foo":"Zm9v","foobar":"Zm9vYmFy","high":"+/+/","zeros":"AAAA","lines":" Zm9v\r\nYmFy\t",
     "unused-bits":"Zh==","exponent":"AQAB","short":"Zm9vYmF","after-padding":"Zg=a","three-pad":"Z===","url-safe":"-_-_"}
sig=base64.b64encode(bytes(range(256))+bytes(range(128))).decode()
b64["signature-lines"]="\n".join(sig[i:i+76] for i in range(0,len(sig),76))
for k,v in b64.items(): put("base64", k, v)
urls=[f"https://{H1}/patches/7/aa/scene.bundle?sig=abc&exp=1", f"https://{H2}/x", f"https://{H1}:443/patches/7/x?y=1",
      f"https://{H1}", f"https://{H1}:/x", "HTTPS://STORAGE-A.QUILLFEN.TEST/x", f"https://{H1}:8443/x", f"https://user:pw@{H1}/x", f"https://@{H1}/x",
      f"https://{H1}/x#", f"https://{H1}/x#part", f"http://{H1}/x", f"https://cdn.{H1}/x", f"https://{H1}./x",
      f"https://{H1}.evil.test/x", f"https://evil.test/{H1}", f"https:/{H1}/x", f"https:///{H1}/x",
      f"https://{H1}\\@evil.test/x", f"https://{H1}/%2e%2e/x", "https://[::1]:443/", f"https://{H1}:0443/x", f"https://{H1}/?q=a@b"]
for i,u in enumerate(urls): put("allowed_url", f"url-{i:02d}", u)
