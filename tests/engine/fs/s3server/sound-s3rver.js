#!/usr/bin/env node
'use strict';

// The S3 test server, with an object's bytes written before its PUT is answered, as a
// store promises. Its own store answered once it had read the body, while its write of
// the object could still be under way: a copy or read right after saw a short or empty
// object, under the full body's digest.
//
// For tests of a store that does break that promise: while the file named by
// --late-write exists and holds a text found in an object's key, that object is answered
// empty and its bytes land only once the file is gone; then the server writes the file
// "<file>.landed".
//
// While the file named by --after-copy holds a key's end and a text, on two lines, the next
// copy onto an object whose key ends so is followed, before it is answered, by another
// program's save of that text there; the file is then removed. The answer names the tag
// of the object the copy made, as a store's does, not the later save's.
//
// While the file named by --untagged-copy exists, a whole copy gives its object the MD5 of
// its bytes as its tag, as stores do with a copy of an object sent in parts, and its answer
// names no tag.
//
// While the file named by --untagged-commit exists, the answer to a multipart upload's
// commit carries no ETag, and the object's tag is the one such stores derive from the
// parts' tags (the MD5 of their digests, "-" and their count).
//
// Its store's file work is done at once rather than on libuv's workers, and what a bucket
// is and holds for its whole life (its folder, its CORS and website settings) is read once:
// handing each of a request's dozen file calls to a worker thread and back was most of the
// server's time. The request log stays only where LUMORA_S3_REQUEST_LOG is set.

// Before the first file call starts the pool: the calls left to it come one at a time.
process.env.UV_THREADPOOL_SIZE = '1';
if (!process.env.LUMORA_S3_REQUEST_LOG) process.argv.push('--silent');

const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const {Readable} = require('stream');

const tool = path.join(process.env.LUMORA_SOURCE_DIR || '.', '.tools/s3server/node_modules/s3rver');
const {pick, pickBy} = require(path.join(tool, '../lodash'));
// Taken by the store when it is loaded: a listing walks the bucket's folders by the types
// the folder listing gives, without a stat of each entry (every hub the tests made lies at
// the bucket's top).
const utils = require(path.join(tool, 'lib/utils.js'));
utils.walk = function* walk(dir, recurseFilter) {
  for (const entry of fs.readdirSync(dir, {withFileTypes: true})) {
    const filePath = path.posix.join(dir, entry.name);
    if (!entry.isDirectory()) {
      yield filePath;
    } else if (!recurseFilter || recurseFilter(filePath)) {
      yield* walk(filePath, recurseFilter);
    }
  }
};
// Without the request log its middleware, which formats each request's line, is left out.
const loggerPath = require.resolve(path.join(tool, 'lib/middleware/logger.js'));
const requestLog = require(loggerPath);
require.cache[loggerPath].exports = function requestLogIfKept(app, silent) {
  const log = requestLog(app, silent);
  return silent ? (ctx, next) => next() : log;
};
const FilesystemStore = require(path.join(tool, 'lib/stores/filesystem.js'));
const S3Object = require(path.join(tool, 'lib/models/object.js'));

const lateAt = process.argv.indexOf('--late-write');
const lateControl = lateAt > 0 ? process.argv.splice(lateAt, 2)[1] : '';
const late = [];
const afterCopyAt = process.argv.indexOf('--after-copy');
const afterCopyControl = afterCopyAt > 0 ? process.argv.splice(afterCopyAt, 2)[1] : '';
const untaggedAt = process.argv.indexOf('--untagged-commit');
const untaggedControl = untaggedAt > 0 ? process.argv.splice(untaggedAt, 2)[1] : '';
const untaggedCopyAt = process.argv.indexOf('--untagged-copy');
const untaggedCopyControl = untaggedCopyAt > 0 ? process.argv.splice(untaggedCopyAt, 2)[1] : '';

function lateFor(key) {
  if (!lateControl) return false;
  try {
    const text = fs.readFileSync(lateControl, 'utf8').trim();
    return text !== '' && key.includes(text);
  } catch (err) {
    return false;
  }
}

// Landed when the control file goes, told by its folder's changes: a poll every 20 ms was a
// percent of a core for the server's whole life. The slow poll stands in for a change missed.
function landLate() {
  if (fs.existsSync(lateControl)) return;
  // Only where the object still stands: one deleted meanwhile stays gone. Of several
  // uploads to one key the last one lands, whole: landing in turn without truncation,
  // a shorter last one kept the tail of an earlier one, under its own digest.
  const landing = new Map();
  for (const {objectPath, content} of late.splice(0)) landing.set(objectPath, content);
  for (const [objectPath, content] of landing) {
    let fd;
    try {
      fd = fs.openSync(objectPath, 'r+');
    } catch (err) {
      if (err.code !== 'ENOENT') throw err;
      continue;
    }
    try {
      fs.ftruncateSync(fd, 0);
      fs.writeSync(fd, content, 0, content.length, 0);
    } finally {
      fs.closeSync(fd);
    }
  }
  // Told to the test, which waits for it: the bytes answered early have all landed.
  const idle = lateControl + '.landed';
  if (!fs.existsSync(idle)) fs.writeFileSync(idle, '');
}
if (lateControl) {
  const names = [path.basename(lateControl), path.basename(lateControl) + '.landed'];
  const watcher = fs.watch(path.dirname(lateControl), (event, name) => {
    if (!name || names.includes(name)) landLate();
  });
  watcher.on('error', () => {});
  watcher.unref();
  setInterval(landLate, 1000).unref();
  landLate();
}

async function readAll(content) {
  if (Buffer.isBuffer(content)) return content;
  const chunks = [];
  for await (const chunk of content) chunks.push(chunk);
  return Buffer.concat(chunks);
}

FilesystemStore.prototype.putObject = async function putObject(object) {
  const objectPath = this.getResourcePath(object.bucket, object.key, 'object');
  fs.mkdirSync(path.dirname(objectPath), {recursive: true});
  const content = await readAll(object.content);
  const md5 = crypto.createHash('md5').update(content).digest('hex');
  // An upload answered early and still to land is replaced by this one.
  for (let i = late.length - 1; i >= 0; --i)
    if (late[i].objectPath === objectPath) late.splice(i, 1);
  if (lateFor(object.key)) {
    fs.writeFileSync(objectPath, '');
    late.push({objectPath, content});
  } else {
    fs.writeFileSync(objectPath, content);
  }
  await this.putMetadata(object.bucket, object.key, object.metadata, md5);
  return {size: content.length, md5};
};

const copyObject = FilesystemStore.prototype.copyObject;
FilesystemStore.prototype.copyObject =
    async function copyObjectThenSaved(srcBucket, srcKey, destBucket, destKey, replacementMetadata) {
  const result = await copyObject.call(this, srcBucket, srcKey, destBucket, destKey, replacementMetadata);
  let lines = null;
  try {
    lines = afterCopyControl ? fs.readFileSync(afterCopyControl, 'utf8').split('\n') : null;
  } catch (err) {
    lines = null;
  }
  if (!lines || lines.length < 2 || lines[0] === '' || !destKey.endsWith(lines[0])) return result;
  fs.unlinkSync(afterCopyControl);
  const metadata = await this.getMetadata(destBucket, destKey);
  await this.putObject({bucket: destBucket, key: destKey, content: Buffer.from(lines[1]), metadata});
  return result;
};

function untagged() {
  return untaggedControl !== '' && fs.existsSync(untaggedControl);
}
const putObjectMultipart = FilesystemStore.prototype.putObjectMultipart;
FilesystemStore.prototype.putObjectMultipart = async function putObjectMultipartTagged(bucket, uploadId, parts) {
  if (!untagged()) return putObjectMultipart.call(this, bucket, uploadId, parts);
  const uploadDir = path.join(this.getResourcePath(bucket, undefined, 'uploads'), uploadId);
  const key = (await fs.promises.readFile(path.join(uploadDir, 'key'))).toString();
  const result = await putObjectMultipart.call(this, bucket, uploadId, parts);
  const digests = [...parts].sort((a, b) => a.number - b.number).map(part => Buffer.from(part.etag, 'hex'));
  const tag = crypto.createHash('md5').update(Buffer.concat(digests)).digest('hex') + '-' + parts.length;
  await fs.promises.writeFile(this.getResourcePath(bucket, key, 'object.md5'), tag);
  return result;
};
const objectController = require(path.join(tool, 'lib/controllers/object.js'));
const completeMultipartUpload = objectController.completeMultipartUpload;
objectController.completeMultipartUpload = async function completeMultipartUploadUntagged(ctx) {
  await completeMultipartUpload(ctx);
  const result = ctx.body && ctx.body.CompleteMultipartUploadResult;
  if (result && untagged()) delete result.ETag;
};

const putObjectCopy = objectController.putObjectCopy;
objectController.putObjectCopy = async function putObjectCopyUntagged(ctx) {
  if (untaggedCopyControl === '' || !fs.existsSync(untaggedCopyControl)) return putObjectCopy(ctx);
  await putObjectCopy(ctx);
  const result = ctx.body && ctx.body.CopyObjectResult;
  if (!result) return;
  delete result.ETag;
  const objectPath = ctx.store.getResourcePath(ctx.params.bucket, ctx.params.key, 'object');
  fs.writeFileSync(`${objectPath}.md5`, crypto.createHash('md5').update(fs.readFileSync(objectPath)).digest('hex'));
};

FilesystemStore.prototype.getMetadata = async function getMetadataAtOnce(bucket, key) {
  const objectPath = this.getResourcePath(bucket, key, 'object');
  const stat = fs.statSync(objectPath);  // throws where the object is not there
  let stored;
  try {
    stored = JSON.parse(fs.readFileSync(this.getResourcePath(bucket, key, 'metadata.json')));
  } catch (err) {
    if (err.code !== 'ENOENT') throw err;
  }
  let md5;
  try {
    md5 = fs.readFileSync(`${objectPath}.md5`, 'utf8');
  } catch (err) {
    if (err.code !== 'ENOENT') throw err;
    md5 = crypto.createHash('md5').update(fs.readFileSync(objectPath)).digest('hex');
    fs.writeFileSync(`${objectPath}.md5`, md5);
  }
  return {
    ...stored,
    etag: JSON.stringify(md5),
    'last-modified': stat.mtime.toUTCString(),
    'content-length': stat.size,
  };
};

FilesystemStore.prototype.putMetadata = async function putMetadataAtOnce(bucket, key, metadata, md5) {
  const json = {
    ...pick(metadata, S3Object.ALLOWED_METADATA),
    ...pickBy(metadata, (value, name) => name.startsWith('x-amz-meta-')),
  };
  if (md5) fs.writeFileSync(this.getResourcePath(bucket, key, 'object.md5'), md5);
  fs.writeFileSync(this.getResourcePath(bucket, key, 'metadata.json'), JSON.stringify(json, null, 2));
};

FilesystemStore.prototype.existsObject = async function existsObjectAtOnce(bucket, key) {
  return !!fs.statSync(this.getResourcePath(bucket, key, 'object'), {throwIfNoEntry: false});
};

FilesystemStore.prototype.deleteObject = async function deleteObjectAtOnce(bucket, key) {
  for (const resource of ['object', 'object.md5', 'metadata.json']) {
    try {
      fs.unlinkSync(this.getResourcePath(bucket, key, resource));
    } catch (err) {
      if (err.code !== 'ENOENT') throw err;
    }
  }
  // Its folders left empty go too (the key's last part is the file's name).
  const bucketPath = this.getBucketPath(bucket);
  const parts = key.split('/');
  parts.pop();
  while (parts.length && !fs.readdirSync(path.join(bucketPath, ...parts)).length) {
    fs.rmdirSync(path.join(bucketPath, ...parts));
    parts.pop();
  }
};

// Every request asks for its bucket and the bucket's CORS and website settings; each is
// kept from its first read until the store changes a bucket or its settings.
const buckets = new Map();
const bucketSettings = new Map();
const getBucket = FilesystemStore.prototype.getBucket;
FilesystemStore.prototype.getBucket = async function getBucketKept(bucket) {
  if (buckets.has(bucket)) return buckets.get(bucket);
  const found = await getBucket.call(this, bucket);
  if (found) buckets.set(bucket, found);
  return found;
};
const getSubresource = FilesystemStore.prototype.getSubresource;
FilesystemStore.prototype.getSubresource = async function getSubresourceKept(bucket, key, type) {
  if (key !== undefined) return getSubresource.call(this, bucket, key, type);
  const id = `${bucket}/${type}`;
  if (!bucketSettings.has(id)) bucketSettings.set(id, await getSubresource.call(this, bucket, key, type));
  return bucketSettings.get(id);
};
for (const name of ['putBucket', 'deleteBucket', 'putSubresource', 'deleteSubresource', 'reset']) {
  const change = FilesystemStore.prototype[name];
  FilesystemStore.prototype[name] = function changeForgettingKept(...args) {
    buckets.clear();
    bucketSettings.clear();
    return change.apply(this, args);
  };
}

// Its read of an object it found empty still asked for the first byte (a range up to
// byte 0): when the bytes landed between its look and its read, that byte went out after
// an answer of length 0 and began the next answer on the connection.
const getObject = FilesystemStore.prototype.getObject;
FilesystemStore.prototype.getObject = async function getObjectAsStated(bucket, key, options) {
  const object = await getObject.call(this, bucket, key, options);
  if (object && object.content && object.size === 0 && !object.range) {
    object.content.destroy();
    object.content = Readable.from([]);
  }
  return object;
};

require(path.join(tool, 'bin/s3rver.js'));
