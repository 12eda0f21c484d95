export type WorkerKind = 'e2e' | 'lane' | 'gui'
export const WORKER_KINDS: Record<WorkerKind, { variable: string; min: number; max: number; gibEach: number }>
export function workerCount(kind: WorkerKind, env?: Record<string, string | undefined>, cores?: number, memory?: number): number
